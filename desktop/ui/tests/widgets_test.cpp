// The progress bar, the captions, the address box and the file filters.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <algorithm>
#include <set>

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

TEST(ProgressWnd, TextUnderTheBarHasNoFringes)
{
    // Every pixel is background or text, then xor bar where the bar is: no blended edges.
    const QRgb text = CProgressWnd::kTextColour;
    const QRgb bar = CProgressWnd::kBarColour;
    const std::pair<int, std::set<QRgb>> cases[] = {
        {100, {Xor(bar, kBackground), Xor(bar, text)}},
        {25, {kBackground, text, Xor(bar, kBackground), Xor(bar, text)}},
    };
    CProgressWnd progress;
    progress.resize(200, 30);
    for (const auto& [position, allowed] : cases) {
        progress.SetPos(position);
        const QImage image = progress.Render();
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(Pixel(image, x, y));
        EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), seen.begin(), seen.end()))
            << position << "%: " << seen.size() << " colours";
        EXPECT_TRUE(seen.count(Xor(bar, text)) || seen.count(text)) << position << "%: the text is drawn";
    }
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

// An address box in a window of its own, entered by Tab as an operator would.
class AddressTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 30);
        address = new CIpAddressEdit(&window);
        address->setGeometry(0, 0, 200, 24);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // `start` "" is a box with four empty octets. Keys: digits, ".", "\b" for Backspace.
    void Type(const char* start, const char* keys)
    {
        address->SetText(QString::fromLatin1(start));
        if (*start == '\0')
            for (int i = 0; i < 4; ++i)
                address->Field(i)->clear();
        // Tab selects the first octet (a field that has the focus already keeps its cursor).
        address->Field(0)->setFocus(Qt::TabFocusReason);
        address->Field(0)->selectAll();
        for (const char* key = keys; *key; ++key) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            QTest::keyClick(focused, *key);
        }
    }

    QWidget window;
    CIpAddressEdit* address = nullptr;
};

TEST_F(AddressTyping, KeystrokesGiveTheAddressTyped)
{
    struct Case {
        const char* start;
        const char* keys;
        const char* address;
    };
    const Case cases[] = {
        // Three digits move on by themselves; the full stop typed next is the same move.
        {"192.168.1.1", "10.100.200.5", "10.100.200.5"},
        {"0.0.0.0", "192.168.2.10", "192.168.2.10"},
        {"10.0.0.1", "127.0.0.220", "127.0.0.220"},
        {"1.1.1.1", "255255255255", "255.255.255.255"},
        {"192.168.1.1", "123.4", "123.4.1.1"},
        // A full stop after an octet of fewer digits moves on, over a kept octet too.
        {"192.168.1.1", "10..5", "10.168.5.1"},
        // In an empty octet a full stop does nothing.
        {"", ".5.6", "5.6.0.0"},
        {"", "..", "0.0.0.0"},
        // Backspace in an empty octet goes back to the end of the one before.
        {"", "1.\b\b2.3", "2.3.0.0"},
        {"9.8.7.6", "\b\b", "0.8.7.6"},
        // Above 255 the octet is held at 255, selected: the next digit replaces it.
        {"1.1.1.1", "300.1.2.3", "255.1.2.3"},
        {"1.1.1.1", "2567.8", "7.8.1.1"},
        {"1.1.1.1", "999999999999", "255.1.1.1"},
    };
    for (const Case& c : cases) {
        Type(c.start, c.keys);
        EXPECT_EQ(address->Text().toStdString(), c.address) << c.start << " + \"" << c.keys << "\"";
    }
}

TEST_F(AddressTyping, AboveTwoFiftyFiveStaysSelectedInItsOctet)
{
    Type("1.1.1.1", "1.256");
    EXPECT_EQ(address->Field(1)->text(), QStringLiteral("255"));
    EXPECT_EQ(address->Field(1)->selectedText(), QStringLiteral("255"));
    EXPECT_EQ(QApplication::focusWidget(), address->Field(1));
}

TEST_F(AddressTyping, PastingAWholeAddressFillsAllFour)
{
    struct Case {
        const char* clipboard;
        int field;
        const char* address;
    };
    const Case cases[] = {
        {"10.20.30.40", 2, "10.20.30.40"},
        {" 172.16.0.300\n", 0, "172.16.0.255"},
        {"77", 3, "192.168.1.77"},    // digits go into the octet
        {"1.2.3", 1, "192.168.1.1"},  // not an address: nothing changes
        {"abc", 0, "192.168.1.1"},
    };
    for (const Case& c : cases) {
        address->SetText(QStringLiteral("192.168.1.1"));
        address->Field(c.field)->setFocus(Qt::TabFocusReason);
        address->Field(c.field)->selectAll();
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        QTest::keySequence(address->Field(c.field), QKeySequence::Paste);
        EXPECT_EQ(address->Text().toStdString(), c.address) << c.clipboard;
    }
}

// Tab and Shift+Tab leave the box from any octet: what is typed next lands in the widget
// beside it, never in the address.
TEST(IpAddressEdit, TabLeavesTheWholeBox)
{
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* address = new CIpAddressEdit(&window);
    auto* after = new QLineEdit(&window);
    before->setGeometry(0, 0, 60, 24);
    address->setGeometry(60, 0, 200, 24);
    after->setGeometry(260, 0, 60, 24);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    address->SetText(QStringLiteral("192.168.1.1"));

    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), address->Field(0)) << "the box is entered at its first octet";
    QTest::keyClicks(address->Field(0), QStringLiteral("127"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(after->text(), QStringLiteral("secre"));
    EXPECT_EQ(address->Text(), QStringLiteral("127.168.1.1"));

    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), address->Field(0)) << "Shift+Tab comes back to the first octet";
    address->Field(2)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(address->Field(2), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before) << "and leaves the box from any octet";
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
