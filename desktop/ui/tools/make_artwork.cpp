// Draws the window's artwork: the icon (128), the logo (129) and the About picture (134).
// Run once offscreen; the PNGs it writes live in resources/.
//   QT_QPA_PLATFORM=offscreen boxdeck_artwork desktop/ui/resources
// The desktop menu's icon is the same drawing at any square size (the build makes 16 to
// 256 for the package), and as a scalable picture:
//   QT_QPA_PLATFORM=offscreen boxdeck_artwork --icon 256 boxdeck.png
//   boxdeck_artwork --svg boxdeck.svg
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kDark(22, 0, 0);
const QColor kRed(200, 20, 20);

QFont Arial(int pixels, bool bold)
{
    QFont font(QStringLiteral("arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A dish seen from the side with its feed arm and three waves coming in.
void DrawDish(QPainter& p, QPointF centre, double size, const QColor& colour)
{
    p.save();
    p.translate(centre);
    p.rotate(-30);
    QPen pen(colour, size * 0.08, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(colour);
    p.drawChord(QRectF(-size / 2, -size / 2, size, size), 180 * 16, 180 * 16);
    p.drawLine(QPointF(0, 0), QPointF(0, -size * 0.45));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const double r = size * (0.12 + 0.12 * i);
        p.drawArc(QRectF(-r, -size * 0.45 - r, 2 * r, 2 * r), 60 * 16, 60 * 16);
    }
    p.restore();
}

// Drawn on a 64-pixel grid and scaled, so every size is sharp.
QImage Icon(int size = 64)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(10, 44, 44, 12), 3, 3);
    p.setBrush(QColor(80, 255, 120));
    p.drawEllipse(QRectF(44, 48, 4, 4));
    DrawDish(p, QPointF(30, 30), 30, QColor(250, 250, 250));
    return image;
}

// The icon's drawing as SVG on the same 64-unit grid: the plate, the receiver with its
// lamp, and the dish turned as DrawDish turns it (Qt's chord and arcs written as paths).
QByteArray IconSvg()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
        "  <rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"12\" fill=\"#160000\"/>\n"
        "  <rect x=\"10\" y=\"44\" width=\"44\" height=\"12\" rx=\"3\" fill=\"#c81414\"/>\n"
        "  <circle cx=\"46\" cy=\"50\" r=\"2\" fill=\"#50ff78\"/>\n"
        "  <g transform=\"translate(30 30) rotate(-30)\" stroke=\"#fafafa\" stroke-width=\"2.4\"\n"
        "     stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
        "    <path d=\"M -15 0 A 15 15 0 0 0 15 0 Z\" fill=\"#fafafa\"/>\n"
        "    <path d=\"M 0 0 L 0 -13.5\"/>\n"
        "    <path d=\"M 3.6 -19.735 A 7.2 7.2 0 0 0 -3.6 -19.735\" fill=\"none\"/>\n"
        "    <path d=\"M 5.4 -22.853 A 10.8 10.8 0 0 0 -5.4 -22.853\" fill=\"none\"/>\n"
        "    <path d=\"M 7.2 -25.971 A 14.4 14.4 0 0 0 -7.2 -25.971\" fill=\"none\"/>\n"
        "  </g>\n"
        "</svg>\n");
}

QImage Logo()
{
    QImage image(80, 30, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, 30);
    shade.setColorAt(0, QColor(60, 0, 0));
    shade.setColorAt(1, kDark);
    p.fillRect(image.rect(), shade);
    DrawDish(p, QPointF(13, 17), 16, QColor(250, 250, 250));
    p.setPen(QColor(250, 250, 250));
    p.setFont(Arial(13, true));
    p.drawText(QRectF(24, 0, 56, 30), Qt::AlignCenter, QStringLiteral("Boxdeck"));
    return image;
}

QImage AboutPicture()
{
    QImage image(280, 220, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 220);
    sky.setColorAt(0, QColor(20, 30, 80));
    sky.setColorAt(1, QColor(120, 150, 210));
    p.fillRect(image.rect(), sky);
    // stars and a satellite
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 220));
    const QPointF stars[] = {{20, 20}, {60, 45}, {110, 15}, {150, 40}, {240, 25}, {265, 60}, {35, 70}};
    for (const QPointF& star : stars)
        p.drawEllipse(star, 1.5, 1.5);
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(196, 30, 14, 10));
    p.setBrush(QColor(60, 90, 200));
    p.drawRect(QRectF(176, 32, 18, 6));
    p.drawRect(QRectF(212, 32, 18, 6));
    // signal from the satellite to the dish
    QPen wave(QColor(255, 220, 120), 2, Qt::DashLine);
    p.setPen(wave);
    p.drawLine(QPointF(200, 44), QPointF(92, 96));
    p.setPen(Qt::NoPen);
    DrawDish(p, QPointF(80, 110), 60, QColor(235, 235, 240));
    // the receiver on its shelf
    p.setBrush(QColor(40, 40, 46));
    p.drawRoundedRect(QRectF(30, 150, 220, 46), 6, 6);
    p.setBrush(QColor(10, 10, 12));
    p.drawRoundedRect(QRectF(120, 160, 64, 24), 3, 3);
    p.setPen(QColor(80, 255, 120));
    p.setFont(Arial(16, true));
    p.drawText(QRectF(120, 160, 64, 24), Qt::AlignCenter, QStringLiteral("done"));
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(48, 173), 5, 5);
    p.setBrush(QColor(120, 120, 130));
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(200 + i * 14, 168, 10, 10), 2, 2);
    p.setBrush(QColor(90, 60, 40));
    p.drawRect(QRectF(10, 196, 260, 10));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--svg")) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        const QByteArray svg = IconSvg();
        return file.open(QIODevice::WriteOnly) && file.write(svg) == svg.size() ? 0 : 1;
    }
    QGuiApplication app(argc, argv);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--icon")) {
        const int size = QString::fromLocal8Bit(argv[2]).toInt();
        return size > 0 && Icon(size).save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const bool written = Icon().save(folder.filePath(QStringLiteral("128.png"))) &&
                         Logo().save(folder.filePath(QStringLiteral("129.png"))) &&
                         AboutPicture().save(folder.filePath(QStringLiteral("134.png")));
    return written ? 0 : 1;
}
