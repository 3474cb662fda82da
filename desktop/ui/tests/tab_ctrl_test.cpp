// The page host on its own: what reaches its command target for clicks, keys and tabs.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/ip_address_edit.h"
#include "ui/my_tab_ctrl.h"
#include "ui/transparent_static.h"
#include "ui_test_support.h"

namespace boxdeck {
namespace {

using Commands = std::vector<std::pair<std::intptr_t, std::intptr_t>>;

// The page host is tested alone. Its commands are posted as WM_PAGE_COMMAND events to a recorder,
// which keeps each one as a (wparam, lparam) pair.
class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(842, 578);
        // Commands from the page host reach `target`. No main window is involved.
        host.SetCommandTarget(&target);
        host.BuildPages();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The window is activated so that key clicks reach the focused control.
        host.activateWindow();
    }

    void ShowPage(int page)
    {
        QTest::mouseClick(&host, Qt::LeftButton, {}, host.TabRect(page).center());
        test::ServePosted();
        // The command posted by the tab click itself is dropped, so each test sees only what it
        // causes.
        target.commands.clear();
    }

    QAbstractButton* Button(int id) { return host.CommandButton(id); }

    // Sends a key to whatever has the focus in the page host's window.
    void PressKey(Qt::Key key)
    {
        QWidget* focused = host.focusWidget();
        // If nothing has the focus, the key goes to the host itself.
        QTest::keyClick(focused ? focused : &host, key);
        test::ServePosted();
    }

    // `target` is declared before `host`, so it is destroyed after the host and outlives it.
    test::CCommandRecorder target;
    CMyTabCtrl host;
};

TEST_F(PageHostTest, PushButtonActsOnReleaseInsideOnlyAndOnceForSpace)
{
    ShowPage(5);
    QAbstractButton* backup = Button(1026);
    const QPoint inside = backup->rect().center();

    QTest::mousePress(backup, Qt::LeftButton, {}, inside);
    // The press is inside the button, but the release at x = -20 is outside it.
    QTest::mouseRelease(backup, Qt::LeftButton, {}, QPoint(-20, inside.y()));
    test::ServePosted();
    EXPECT_EQ(target.commands, Commands{}) << "a release outside the button cancels";

    QTest::mouseClick(backup, Qt::LeftButton, {}, inside);
    test::ServePosted();
    EXPECT_EQ(target.commands, (Commands{{1026, 0}}));

    target.commands.clear();
    backup->setFocus();
    // One Space press must post exactly one command, not one for the press and another for the
    // release.
    QTest::keyClick(backup, Qt::Key_Space);
    test::ServePosted();
    EXPECT_EQ(target.commands, (Commands{{1026, 0}}));
}

TEST_F(PageHostTest, DisabledButtonNeverActs)
{
    ShowPage(3);
    QAbstractButton* removeMultiboot = Button(1015);
    // On page 3, button 1015 starts disabled. Both mouse and keyboard activation are checked.
    ASSERT_FALSE(removeMultiboot->isEnabled());
    QTest::mouseClick(removeMultiboot, Qt::LeftButton, {}, removeMultiboot->rect().center());
    QTest::keyClick(removeMultiboot, Qt::Key_Space);
    test::ServePosted();
    EXPECT_EQ(target.commands, Commands{});
}

TEST_F(PageHostTest, TabsPostPageIndexOnlyWhenThePageChanges)
{
    QTest::mouseClick(&host, Qt::LeftButton, {}, host.TabRect(4).center());
    test::ServePosted();
    EXPECT_EQ(host.CurrentPage(), 4);
    // A tab click posts the new page index as wparam, with lparam 0.
    EXPECT_EQ(target.commands, (Commands{{4, 0}}));

    // Clicking the tab that is already current leaves the command list unchanged.
    QTest::mouseClick(&host, Qt::LeftButton, {}, host.TabRect(4).center());
    test::ServePosted();
    EXPECT_EQ(target.commands, (Commands{{4, 0}})) << "re-selecting the visible page posts nothing";

    // Exactly the selected page's controls are visible.
    for (int page = 0; page < 6; ++page) {
        for (QWidget* control : host.PageItems(page))
            EXPECT_EQ(control->isVisible(), page == 4) << "page " << page;
    }
}

TEST_F(PageHostTest, UpdatePageTakesTheConfigAddress)
{
    host.Controls().configAddress->SetText(QStringLiteral("10.1.2.3"));
    ShowPage(2);
    EXPECT_EQ(host.Controls().updateAddress->Text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(host.Controls().multiStartAddress->Text(), QStringLiteral("10.1.2.3"));
}

TEST_F(PageHostTest, UpAndDownWalkTheVisiblePageAndStopAtItsEnds)
{
    ShowPage(1);
    const std::vector<QWidget*> configItems = host.PageItems(1);
    QWidget* last = Button(1000);  // "Change"
    // The walk starts in the middle of the address box, at octet 2.
    host.Controls().configAddress->Field(2)->setFocus();

    // Fifteen Down presses are more than enough to reach the page's last control. The extra press
    // after that checks that the focus does not wrap.
    for (int i = 0; i < 15; ++i)
        PressKey(Qt::Key_Down);
    EXPECT_EQ(host.focusWidget(), last);
    PressKey(Qt::Key_Down);
    EXPECT_EQ(host.focusWidget(), last);

    for (int i = 0; i < 15; ++i) {
        PressKey(Qt::Key_Up);
        QWidget* focused = host.focusWidget();
        // The address box hands its focus to its first octet.
        QWidget* item = qobject_cast<CIpAddressEdit*>(focused->parentWidget()) ? focused->parentWidget() : focused;
        EXPECT_NE(std::find(configItems.begin(), configItems.end(), item), configItems.end());
    }
    // After the Up presses, the walk ends on the first octet, which is the page's first control.
    EXPECT_EQ(host.focusWidget(), host.Controls().configAddress->Field(0));
    EXPECT_EQ(target.commands, Commands{}) << "moving the focus sends no command";
}

TEST_F(PageHostTest, EnterAndEscapeOnAControlAreSwallowed)
{
    ShowPage(1);
    QWidget* save = Button(1001);
    save->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(save, key);
    // Return in the password field is checked as well as the keys on the Save button.
    QTest::keyClick(host.Controls().password, Qt::Key_Return);
    test::ServePosted();
    EXPECT_EQ(target.commands, Commands{});
}

TEST_F(PageHostTest, RadioGroupsPostTheChosenIdAndTheCheckBoxItsState)
{
    ShowPage(2);
    QTest::mouseClick(Button(1008), Qt::LeftButton, {}, Button(1008)->rect().center());
    test::ServePosted();
    // A radio button posts its own id with lparam 1. Group 1006 then reports the value 2.
    EXPECT_EQ(target.commands, (Commands{{1008, 1}}));
    EXPECT_EQ(host.GroupValue(1006), 2);

    target.commands.clear();
    QAbstractButton* multi = Button(1005);
    ASSERT_FALSE(host.Controls().multiStartAddress->isEnabled());
    // The check box 1005 enables and disables the multi start address. Each click posts its new
    // state: 1 when checked, 0 when cleared.
    QTest::mouseClick(multi, Qt::LeftButton, {}, multi->rect().center());
    test::ServePosted();
    EXPECT_TRUE(host.Controls().multiStartAddress->isEnabled());
    QTest::mouseClick(multi, Qt::LeftButton, {}, multi->rect().center());
    test::ServePosted();
    EXPECT_FALSE(host.Controls().multiStartAddress->isEnabled());
    EXPECT_EQ(target.commands, (Commands{{1005, 1}, {1005, 0}}));
}

TEST_F(PageHostTest, CtrlTabAndCtrlPageKeysChangePageAndFocusItsFirstControl)
{
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
        QWidget* focus;   // none: the page has no control that takes the focus
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The steps trace pages 0 → 1 → 2 → 1 → 0 → 5 → 0. Ctrl+PageUp on page 0 wraps to page 5, and
    // Ctrl+Tab on page 5 wraps to page 0.
    const Step steps[] = {
        {Qt::Key_Tab, ctrl, 1, host.Controls().configAddress->Field(0)},
        {Qt::Key_PageDown, ctrl, 2, Button(1005)},   // the first enabled one: "Multi updating"
        {Qt::Key_Tab, ctrlShift, 1, host.Controls().configAddress->Field(0)},
        {Qt::Key_Backtab, ctrlShift, 0, nullptr},    // what X11 sends for Shift+Tab
        {Qt::Key_PageUp, ctrl, 5, Button(1026)},     // round the ends
        {Qt::Key_Tab, ctrl, 0, nullptr},
    };
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    for (const Step& step : steps) {
        QWidget* focused = QApplication::focusWidget();
        // Each key goes to the focused control, so the page keys are checked from inside a page
        // and not only on the host.
        QTest::keyClick(focused ? focused : &host, step.key, step.modifiers);
        test::ServePosted();
        EXPECT_EQ(host.CurrentPage(), step.page) << step.key;
        // Each page change posts exactly one command: the new page index.
        EXPECT_EQ(target.commands, (Commands{{step.page, 0}})) << step.key;
        if (step.focus) {
            EXPECT_EQ(QApplication::focusWidget(), step.focus) << step.key;
        }
        target.commands.clear();
    }

    // A flow runs: the host is disabled and the keys change nothing.
    host.setEnabled(false);
    // The host is still on page 0 from the last step, so a Ctrl+Tab that worked would show as page
    // 1.
    QTest::keyClick(&host, Qt::Key_Tab, ctrl);
    test::ServePosted();
    EXPECT_EQ(host.CurrentPage(), 0);
    EXPECT_EQ(target.commands, Commands{});
}

namespace {

// Pixels of a white caption on the dark tab fill, in one area of an image.
int LightPixels(const QImage& image, const QRect& area)
{
    // Only the red and green channels above 128 are counted. White caption pixels pass, while the
    // dark red fill (22, 0, 0) does not.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qRed(image.pixel(x, y)) > 128 && qGreen(image.pixel(x, y)) > 128;
    return count;
}

}  // namespace

TEST_F(PageHostTest, CaptionAboveTheSelectedTabKeepsItsDescenders)
{
    // "Update" and "BackUp" end in a "p"; each lies just above the tab selected here.
    for (const int selected : {3, 5}) {
        // Tabs 2 and 4 are the ones above tabs 3 and 5, so their captions are the ones checked.
        ShowPage(selected);
        const QImage image = host.grab().toImage();
        const QRect above = host.TabRect(selected - 1);
        // Its lower half: the caption of the tab above it may reach into the upper one.
        const QRect lowerHalf = above.adjusted(0, above.height() / 2, 0, 0);
        // The caption as drawn alone, bottom-aligned on the dark fill of a tab of that size.
        QImage alone(above.size(), QImage::Format_RGB32);
        alone.fill(QColor(22, 0, 0));
        QPainter painter(&alone);
        painter.setFont(CaptionFont(22));
        painter.setPen(Qt::white);
        painter.drawText(alone.rect(), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                         CMyTabCtrl::TabCaption(selected - 1));
        painter.end();
        // The area is shifted by -above.top() into the reference image's coordinates. For example,
        // with above.top() = 100, row 100 + h/2 becomes row h/2.
        EXPECT_EQ(LightPixels(image, lowerHalf), LightPixels(alone, lowerHalf.translated(0, -above.top())))
            << CMyTabCtrl::TabCaption(selected - 1).toStdString();
    }
}

TEST_F(PageHostTest, ADisabledStripLooksDisabled)
{
    const QRect otherTab = host.TabRect(4);
    const QRect selectedTab = host.TabRect(0);
    // Pixels with a grey level below 60 count as the black caption of the selected tab.
    const auto darkPixels = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += qGray(image.pixel(x, y)) < 60;
        return count;
    };
    const QImage live = host.grab().toImage();
    host.setEnabled(false);
    const QImage disabled = host.grab().toImage();
    // Tab 4's white caption has light pixels while the strip is enabled, and none once it is
    // disabled.
    EXPECT_GT(LightPixels(live, otherTab.adjusted(0, 0, 0, -10)), 0);
    EXPECT_EQ(LightPixels(disabled, otherTab.adjusted(0, 0, 0, -10)), 0) << "white captions are greyed";
    EXPECT_GT(darkPixels(live, selectedTab), 0);
    EXPECT_EQ(darkPixels(disabled, selectedTab), 0) << "the black caption is greyed";
}

TEST_F(PageHostTest, PasswordsShowStarsAndTheUpdatePageShowsTheOneInUse)
{
    host.Controls().password->setText(QStringLiteral("sesam"));
    host.Controls().newPassword->setText(QStringLiteral("abc"));
    // The displayed text has one star per character: 5 for "sesam" and 3 for "abc".
    EXPECT_EQ(host.Controls().password->displayText(), QStringLiteral("*****"));
    EXPECT_EQ(host.Controls().newPassword->displayText(), QStringLiteral("***"));
    ShowPage(2);
    QLineEdit* shown = host.Controls().updatePassword;
    // The Update page's field holds the real password text, but it shows only stars and cannot be
    // edited.
    EXPECT_EQ(shown->text(), QStringLiteral("sesam"));
    EXPECT_EQ(shown->displayText(), QStringLiteral("*****"));
    EXPECT_FALSE(shown->isEnabled());
}

TEST_F(PageHostTest, InitialChoicesOfTheRadioGroups)
{
    EXPECT_EQ(host.GroupValue(1006), 1);   // "Load Default Settings"
    // For group 1010, -1 means that no choice is made.
    EXPECT_EQ(host.GroupValue(1010), -1);  // no storage location yet
    EXPECT_EQ(host.GroupValue(1028), 0);
    EXPECT_EQ(host.GroupValue(1032), 0);
    EXPECT_EQ(host.MultiUpdateValue(), 0);
    host.SetGroupValue(1010, 2);
    EXPECT_EQ(host.GroupValue(1010), 2);
    // Setting -1 clears the group's choice again.
    host.SetGroupValue(1010, -1);
    EXPECT_EQ(host.GroupValue(1010), -1);
}

}  // namespace
}  // namespace boxdeck
