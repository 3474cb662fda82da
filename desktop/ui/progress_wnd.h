#pragma once
// The progress bar along the bottom of the window ("SNProgressWnd"): a percentage in the
// middle and a bar laid over it with exclusive-or, so the text stays readable under it.
#include <QColor>
#include <QImage>
#include <QWidget>

namespace boxdeck {

class CProgressWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kTextColour = 0xFF464646;        // 70, 70, 70
    static constexpr QRgb kBarColour = 0xFF64640A;         // 100, 100, 10
    static constexpr QRgb kBackgroundColour = 0xFFDCDAD7;  // 220, 218, 215

    explicit CProgressWnd(QWidget* parent = nullptr);

    void SetRange(int maximum) { m_maximum = maximum; update(); }
    // Not limited to the maximum: a transfer that overruns shows more than 100 %.
    void SetPos(int position);
    int Pos() const { return m_position; }
    // "%3.0f%%" of the position's share of the maximum.
    QString Text() const;
    // The whole picture as painted, without a screen.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maximum = 100;
    int m_position = 0;
};

}  // namespace boxdeck
