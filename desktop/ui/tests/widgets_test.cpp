// The progress bar, the captions, the address box and the file filters.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "ui/ip_address_edit.h"
#include "ui/progress_wnd.h"
#include "ui/qt_dialogs.h"
#include "ui/transparent_static.h"
#include "ui_test_support.h"

namespace boxdeck {
namespace {

constexpr QRgb Xor(QRgb a, QRgb b)
{
    return 0xFF000000u | ((a ^ b) & 0x00FFFFFFu);
}

const QRgb kBackground = CProgressWnd::kBackgroundColour;
const QRgb kBarOverBackground = Xor(CProgressWnd::kBarColour, CProgressWnd::kBackgroundColour);

QRgb Pixel(const QImage& image, int x, int y)
{
    return 0xFF000000u | image.pixel(x, y);
}

// Whether any pixel of the column range on the image differs from both given colours.
bool HasOtherPixels(const QImage& image, int fromX, int toX, QRgb a, QRgb b)
{
    for (int x = fromX; x < toX; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb pixel = Pixel(image, x, y);
            if (pixel != a && pixel != b)
                return true;
        }
    }
    return false;
}

TEST(ProgressWnd, QuarterShowsTextAndXorBarUpToAQuarterOfTheWidth)
{
    CProgressWnd progress;
    progress.resize(200, 30);
    progress.SetPos(25);
    EXPECT_EQ(progress.Text(), QStringLiteral(" 25%"));

    // Both the off-screen picture and what the widget paints.
    for (const QImage& image : {progress.Render(), progress.grab().toImage()}) {
        ASSERT_EQ(image.size(), QSize(200, 30));
        EXPECT_EQ(Pixel(image, 0, 1), kBarOverBackground);
        EXPECT_EQ(Pixel(image, 49, 28), kBarOverBackground);
        EXPECT_EQ(Pixel(image, 50, 28), kBackground);
        EXPECT_EQ(Pixel(image, 199, 1), kBackground);
        // The percentage sits in the middle, outside the bar.
        EXPECT_TRUE(HasOtherPixels(image, 80, 120, kBackground, kBarOverBackground));
        EXPECT_FALSE(HasOtherPixels(image, 0, 50, kBackground, kBarOverBackground));
    }
}

TEST(ProgressWnd, OverrunShowsMoreThanHundredAndBarAcrossTheWholeWidth)
{
    CProgressWnd progress;
    progress.resize(200, 30);
    progress.SetPos(150);
    EXPECT_EQ(progress.Text(), QStringLiteral("150%"));
    const QImage image = progress.Render();
    EXPECT_EQ(Pixel(image, 0, 0), kBarOverBackground);
    EXPECT_EQ(Pixel(image, 199, 29), kBarOverBackground);
    // The text under the bar shows as text xor bar, not hidden by it.
    EXPECT_TRUE(HasOtherPixels(image, 80, 120, kBackground, kBarOverBackground));
}

TEST(ProgressWnd, TextFormatAcrossPositions)
{
    const std::pair<int, const char*> cases[] = {{0, "  0%"}, {9, "  9%"}, {99, " 99%"}, {100, "100%"}, {1234, "1234%"}};
    CProgressWnd progress;
    for (const auto& [position, text] : cases) {
        progress.SetPos(position);
        EXPECT_EQ(progress.Text(), QString::fromLatin1(text)) << position;
    }
}

TEST(TransparentStatic, ShorterTextLeavesNoRemainsOfTheLongerOne)
{
    QWidget parent;
    parent.resize(400, 60);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 0));
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    auto* caption = new CTransparentStatic(QStringLiteral("WWWWWWWWWWWWWWWW"), Qt::red, 17, &parent);
    caption->move(10, 10);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const int oldWidth = caption->width();

    caption->SetText(QStringLiteral("I"));
    test::ServePosted();
    const QRect oldArea(10, 10, oldWidth, caption->height());
    const int newTextEnd = 10 + QFontMetrics(caption->font()).horizontalAdvance(QStringLiteral("I")) + 4;

    // What the screen shows, taken from the window's backing store.
    QImage shown = parent.windowHandle()->screen()->grabWindow(parent.winId()).toImage();
    if (shown.isNull() || shown.size() != parent.size())
        shown = parent.grab().toImage();
    for (int x = newTextEnd; x < oldArea.right(); ++x) {
        for (int y = oldArea.top(); y <= oldArea.bottom(); ++y)
            ASSERT_EQ(Pixel(shown, x, y), qRgb(0, 128, 0)) << "remains at " << x << "," << y;
    }
    EXPECT_EQ(caption->Text(), QStringLiteral("I"));
}

TEST(IpAddressEdit, ReadsAndWritesFourOctets)
{
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.1", "192.168.1.1"},
        {"10.0.0.300", "10.0.0.255"},  // the box holds octets, never more than 255
        {"10.0", "10.0.0.0"},
        {"", "0.0.0.0"},
    };
    CIpAddressEdit address;
    for (const auto& [typed, shown] : cases) {
        address.SetText(QString::fromLatin1(typed));
        EXPECT_EQ(address.Text(), QString::fromLatin1(shown)) << typed;
    }
    address.SetOctets({198, 18, 0, 7});
    EXPECT_EQ(address.Octets(), (Ipv4Octets{198, 18, 0, 7}));
}

TEST(IpAddressEdit, FullStopMovesToTheNextOctet)
{
    CIpAddressEdit address;
    address.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&address));
    address.activateWindow();
    address.Field(0)->clear();
    address.Field(0)->setFocus();
    QTest::keyClicks(address.Field(0), QStringLiteral("10"));
    QTest::keyClick(address.Field(0), Qt::Key_Period);
    EXPECT_EQ(address.Field(0)->text(), QStringLiteral("10"));
    EXPECT_EQ(address.focusWidget(), address.Field(1));
}

TEST(FileFilter, ConvertsPairsToQtFilters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"updating file (*.img)|*.img||", "updating file (*.img)"},
        {"Image Files(*.img)|*.img|All Files(*.*)|*.*|", "Image Files (*.img);;All Files (*.*)"},
        {"Backup (*.tar;*.gz)|*.tar;*.gz|", "Backup (*.tar *.gz)"},
        {"plain|*.backup|", "plain (*.backup)"},
    };
    for (const auto& [filter, expected] : cases)
        EXPECT_EQ(ConvertFileFilter(filter), QString::fromLatin1(expected)) << filter;
}

}  // namespace
}  // namespace boxdeck
