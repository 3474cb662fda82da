#pragma once
// A caption in its own colour and bold size, drawn straight over whatever lies beneath it.
#include <QColor>
#include <QString>
#include <QWidget>

namespace boxdeck {

// The captions' typeface; fontconfig gives Liberation Sans, which has its metrics.
QFont CaptionFont(int pixelHeight, bool bold = true);

class CTransparentStatic : public QWidget {
    Q_OBJECT
public:
    CTransparentStatic(const QString& text, QColor colour, int fontHeight, QWidget* parent = nullptr);

    QString Text() const { return m_text; }
    // Sets the text and redraws at once. The widget has no background of its own, so the
    // parent repaints the whole old area first and a longer previous text leaves nothing.
    void SetText(const QString& text);
    QColor Colour() const { return m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
};

}  // namespace boxdeck
