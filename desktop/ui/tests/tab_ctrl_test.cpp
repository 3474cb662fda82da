// The page host on its own: what reaches its command target for clicks, keys and tabs.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/ip_address_edit.h"
#include "ui/my_tab_ctrl.h"
#include "ui_test_support.h"

namespace boxdeck {
namespace {

using Commands = std::vector<std::pair<std::intptr_t, std::intptr_t>>;

class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(842, 578);
        host.SetCommandTarget(&target);
        host.BuildPages();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
    }

    void ShowPage(int page)
    {
        QTest::mouseClick(&host, Qt::LeftButton, {}, host.TabRect(page).center());
        test::ServePosted();
        target.commands.clear();
    }

    QAbstractButton* Button(int id) { return host.CommandButton(id); }

    // Sends a key to whatever has the focus in the page host's window.
    void PressKey(Qt::Key key)
    {
        QWidget* focused = host.focusWidget();
        QTest::keyClick(focused ? focused : &host, key);
        test::ServePosted();
    }

    test::CCommandRecorder target;
    CMyTabCtrl host;
};

TEST_F(PageHostTest, PushButtonActsOnReleaseInsideOnlyAndOnceForSpace)
{
    ShowPage(5);
    QAbstractButton* backup = Button(1026);
    const QPoint inside = backup->rect().center();

    QTest::mousePress(backup, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(backup, Qt::LeftButton, {}, QPoint(-20, inside.y()));
    test::ServePosted();
    EXPECT_EQ(target.commands, Commands{}) << "a release outside the button cancels";

    QTest::mouseClick(backup, Qt::LeftButton, {}, inside);
    test::ServePosted();
    EXPECT_EQ(target.commands, (Commands{{1026, 0}}));

    target.commands.clear();
    backup->setFocus();
    QTest::keyClick(backup, Qt::Key_Space);
    test::ServePosted();
    EXPECT_EQ(target.commands, (Commands{{1026, 0}}));
}

TEST_F(PageHostTest, DisabledButtonNeverActs)
{
    ShowPage(3);
    QAbstractButton* removeMultiboot = Button(1015);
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
    EXPECT_EQ(target.commands, (Commands{{4, 0}}));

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
    host.Controls().configAddress->Field(2)->setFocus();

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
    QTest::keyClick(host.Controls().password, Qt::Key_Return);
    test::ServePosted();
    EXPECT_EQ(target.commands, Commands{});
}

TEST_F(PageHostTest, RadioGroupsPostTheChosenIdAndTheCheckBoxItsState)
{
    ShowPage(2);
    QTest::mouseClick(Button(1008), Qt::LeftButton, {}, Button(1008)->rect().center());
    test::ServePosted();
    EXPECT_EQ(target.commands, (Commands{{1008, 1}}));
    EXPECT_EQ(host.GroupValue(1006), 2);

    target.commands.clear();
    QAbstractButton* multi = Button(1005);
    ASSERT_FALSE(host.Controls().multiStartAddress->isEnabled());
    QTest::mouseClick(multi, Qt::LeftButton, {}, multi->rect().center());
    test::ServePosted();
    EXPECT_TRUE(host.Controls().multiStartAddress->isEnabled());
    QTest::mouseClick(multi, Qt::LeftButton, {}, multi->rect().center());
    test::ServePosted();
    EXPECT_FALSE(host.Controls().multiStartAddress->isEnabled());
    EXPECT_EQ(target.commands, (Commands{{1005, 1}, {1005, 0}}));
}

TEST_F(PageHostTest, InitialChoicesOfTheRadioGroups)
{
    EXPECT_EQ(host.GroupValue(1006), 1);   // "Load Default Settings"
    EXPECT_EQ(host.GroupValue(1010), -1);  // no storage location yet
    EXPECT_EQ(host.GroupValue(1028), 0);
    EXPECT_EQ(host.GroupValue(1032), 0);
    EXPECT_EQ(host.MultiUpdateValue(), 0);
    host.SetGroupValue(1010, 2);
    EXPECT_EQ(host.GroupValue(1010), 2);
    host.SetGroupValue(1010, -1);
    EXPECT_EQ(host.GroupValue(1010), -1);
}

}  // namespace
}  // namespace boxdeck
