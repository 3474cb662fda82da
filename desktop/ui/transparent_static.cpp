/*
 * A caption widget that paints only its text, in one fixed colour, with no background of its own,
 * so whatever the parent drew shows through. The constructor sizes it to the text's font metrics.
 * SetText changes the text and can only widen the widget.
 */
#include "ui/transparent_static.h"

#include <QFontMetrics>
#include <QPainter>

namespace boxdeck {

QFont CaptionFont(int pixelHeight, bool bold)
{
    QFont font(QStringLiteral("arial"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

CTransparentStatic::CTransparentStatic(const QString& text, QColor colour, int fontHeight, QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour)
{
    setFont(CaptionFont(fontHeight));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    resize(sizeHint());
}

QSize CTransparentStatic::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width is the text's advance plus 4 pixels. The height is one line of the font.
    return {metrics.horizontalAdvance(m_text) + 4, metrics.height()};
}

void CTransparentStatic::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The width never shrinks. A widget 80 pixels wide whose new text needs 50 stays 80 wide, so
    // the whole old area is still redrawn.
    resize(std::max(width(), sizeHint().width()), height());
    repaint();
}

void CTransparentStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

}  // namespace boxdeck
