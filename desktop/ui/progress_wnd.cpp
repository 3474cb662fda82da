#include "ui/progress_wnd.h"

#include <QPainter>

namespace boxdeck {

CProgressWnd::CProgressWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SNProgressWnd"));
    // Every pixel is painted from the off-screen picture: no erase first, so no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CProgressWnd::SetPos(int position)
{
    m_position = position;
    update();
}

QString CProgressWnd::Text() const
{
    const double fraction = m_maximum != 0 ? static_cast<double>(m_position) / m_maximum : 0.0;
    return QString::asprintf("%3.0f%%", fraction * 100.0);
}

QImage CProgressWnd::Render() const
{
    QImage picture(size(), QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(kBackgroundColour));
    painter.setPen(QColor(kTextColour));
    // Plain pixels of two colours only: antialiased edges would turn into coloured fringes
    // under the exclusive-or bar.
    QFont textFont = font();
    textFont.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(textFont);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.drawText(picture.rect(), Qt::AlignCenter | Qt::TextSingleLine, Text());

    const double fraction = m_maximum != 0 ? static_cast<double>(m_position) / m_maximum : 0.0;
    const int barWidth = static_cast<int>(width() * fraction);
    if (barWidth > 0) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(QRect(0, 0, barWidth, height()), QColor(kBarColour));
    }
    return picture;
}

void CProgressWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render());
}

}  // namespace boxdeck
