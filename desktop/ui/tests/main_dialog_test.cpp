// The main window: page switches, the commands of the option controls, the busy state,
// one flow at a time, and the operator interface's dialogs.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "ui/ip_address_edit.h"
#include "ui/main_dialog.h"
#include "ui/my_tab_ctrl.h"
#include "ui/progress_wnd.h"
#include "ui/scripted_dialogs.h"
#include "ui/transparent_static.h"
#include "ui_test_support.h"
#include "update/image_writer.h"

namespace boxdeck {
namespace {

using Lines = std::vector<std::string>;

// Builds a visible main window whose dialogs are a CScriptedDialogs, so every box a flow opens is
// recorded and answered from the queues instead of waiting for a person.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto scripted = std::make_unique<CScriptedDialogs>();
        // The raw pointer is taken before ownership moves into the window, and it stays valid only
        // as long as window does.
        dialogs = scripted.get();
        window = std::make_unique<CMainDialog>(std::move(scripted));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    CMyTabCtrl& Host() { return window->PageHost(); }

    void ShowPage(int page)
    {
        // Clicks the tab's centre as a person would, so the window's own page-switch handling
        // runs, then serves what was posted before anything is checked.
        QTest::mouseClick(&Host(), Qt::LeftButton, {}, Host().TabRect(page).center());
        test::ServePosted();
    }

    void Click(int commandId)
    {
        // Presses the page's button for a command id with a real mouse click, in the same way as
        // ShowPage.
        QAbstractButton* button = Host().CommandButton(commandId);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::ServePosted();
    }

    std::unique_ptr<CMainDialog> window;
    CScriptedDialogs* dialogs = nullptr;
};

TEST_F(MainWindowTest, StartsOnAboutWithItsCaptionSizeAndHiddenLog)
{
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("It`s the Zone to your world - ZENTRO :: connect to the 192.168.1.1"));
    EXPECT_EQ(window->size(), QSize(842, 608));
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    EXPECT_EQ(Host().CurrentPage(), 0);
    EXPECT_FALSE(window->LogList().isVisible());
    EXPECT_EQ(window->Progress().objectName(), QStringLiteral("SNProgressWnd"));
    EXPECT_EQ(window->Progress().geometry(), QRect(0, 578, 762, 30));
    // All three swap size choices start with seven entries, show "None" and are disabled.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(window->SwapChoice(i).count(), 7);
        EXPECT_EQ(window->SwapChoice(i).currentText(), QStringLiteral("None"));
        EXPECT_FALSE(window->SwapChoice(i).isEnabled());
    }
}

TEST_F(MainWindowTest, PageSwitchEmptiesTheLogAndTakesTheTypedAddress)
{
    ShowPage(1);
    QLineEdit* lastOctet = Host().Controls().configAddress->Field(3);
    lastOctet->setFocus();
    // selectAll makes the typed "77" replace the last octet instead of being added to it.
    lastOctet->selectAll();
    QTest::keyClicks(lastOctet, QStringLiteral("77"));
    window->AppendLog("left over");

    // Leaving the Config page carries the typed address to the caption and to the other two
    // address fields, and empties the log filled above.
    ShowPage(2);
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("It`s the Zone to your world - ZENTRO :: connect to the 192.168.1.77"));
    EXPECT_EQ(window->LogLines(), Lines{});
    EXPECT_EQ(window->LogList().count(), 0);
    EXPECT_EQ(Host().Controls().updateAddress->Text(), QStringLiteral("192.168.1.77"));
    EXPECT_EQ(Host().Controls().multiStartAddress->Text(), QStringLiteral("192.168.1.77"));
}

TEST_F(MainWindowTest, EachPageShowsItsOwnWindowControls)
{
    struct Case {
        int page;
        bool log, firmwareList, reset, swapChoices;
    };
    // Each row gives a page and whether the log, firmware list, Reset button and first swap choice
    // are visible there; the About page comes last, to check that returning to it hides them
    // again.
    const Case cases[] = {{1, true, false, false, false}, {2, true, false, true, false},
                          {3, true, true, false, true},   {4, true, false, false, false},
                          {5, true, false, false, false}, {0, false, false, false, false}};
    for (const Case& c : cases) {
        ShowPage(c.page);
        EXPECT_EQ(window->LogList().isVisible(), c.log) << c.page;
        EXPECT_EQ(window->FirmwareList().isVisible(), c.firmwareList) << c.page;
        EXPECT_EQ(window->ResetButton().isVisible(), c.reset) << c.page;
        EXPECT_EQ(window->SwapChoice(0).isVisible(), c.swapChoices) << c.page;
    }
    // Reset stays disabled even though its page has shown it.
    EXPECT_FALSE(window->ResetButton().isEnabled());
}

TEST_F(MainWindowTest, MultiUpdatingOnAndOff)
{
    ShowPage(2);
    Click(1005);
    EXPECT_EQ(window->Desk().multiUpdate, 1);
    EXPECT_EQ(window->LogLines(), Lines{" Update -> Auto Update -> Multi Setting"});
    // The second click turns multi-update off again; each click adds one line, and the list
    // selects the newest one, row 1.
    Click(1005);
    EXPECT_EQ(window->Desk().multiUpdate, 0);
    EXPECT_EQ(window->LogLines(),
              (Lines{" Update -> Auto Update -> Multi Setting", " Update -> Auto Update -> Single Setting"}));
    EXPECT_EQ(window->LogList().currentRow(), 1);
}

TEST_F(MainWindowTest, OptionRadiosLogTheirLinesAndStoreTheChoice)
{
    struct Case {
        int page, id;
        Lines lines;
        std::function<bool(const DeskState&)> stored;
    };
    const Case cases[] = {
        {2, 1006, {">> Factory Reset : ", "    Delete ALL files/data in VAR folder including partition data."},
         [](const DeskState& d) { return d.updateOption == UpdateOption::FactoryReset; }},
        {2, 1008, {">> Update Only:", "    All files/data in VAR folder will remain (Channels, etc will not be deleted)"},
         [](const DeskState& d) { return d.updateOption == UpdateOption::UpdateOnly; }},
        {2, 1007, {">> Load Default settings :", "    Delete ALL files/data in VAR folder."},
         [](const DeskState& d) { return d.updateOption == UpdateOption::DefaultSettings; }},
        {4, 1029, {"Backup Option", "Var: backup the receiver as file,'var.tar.gz' in Var folder"},
         [](const DeskState& d) { return d.backupOption == FlashBackupOption::Var; }},
        {4, 1030, {"Backup Option", "All: backup Var & Update files as file,'xxx.all'"},
         [](const DeskState& d) { return d.backupOption == FlashBackupOption::All; }},
        {4, 1028, {"Backup Option", "Update: backup the receiver as update image,'xxx.update.img'"},
         [](const DeskState& d) { return d.backupOption == FlashBackupOption::Update; }},
        {4, 1033, {"Restore Option", "All: restore Var & Update files as file,'xxx.all'"},
         [](const DeskState& d) { return d.restoreOption == FlashRestoreOption::All; }},
        {4, 1032, {"Restore Option", "Var: restore the backup file,'xxx.var.tar' to the receiver by return."},
         [](const DeskState& d) { return d.restoreOption == FlashRestoreOption::Var; }},
    };
    for (const Case& c : cases) {
        ShowPage(c.page);
        // The log is emptied before each click, so only that click's lines are compared.
        window->ClearLog();
        Click(c.id);
        EXPECT_EQ(window->LogLines(), c.lines) << c.id;
        EXPECT_TRUE(c.stored(window->Desk())) << c.id;
        // An option radio only records the choice and logs it; it leaves the window not busy.
        EXPECT_FALSE(window->IsBusy()) << c.id;
    }
}

// Every button of the pages runs a flow now; none says it is not available yet.
TEST_F(MainWindowTest, EveryCommandHasItsFlow)
{
    // Ids without a binding are skipped; each bound id must name a flow, and the firmware list's
    // selection flow must exist too.
    for (int id = 1000; id <= 1034; ++id) {
        if (const CommandBinding* binding = FindCommand(id)) {
            EXPECT_NE(binding->flow, nullptr) << binding->name;
        }
    }
    EXPECT_NE(kFirmwareSelectionFlow, nullptr);
}

TEST_F(MainWindowTest, ChangeWithDifferentNewPasswordsOnlyTellsTheOperator)
{
    ShowPage(1);
    Host().Controls().newPassword->setText(QStringLiteral("one"));
    Host().Controls().confirmPassword->setText(QStringLiteral("two"));
    Click(1000);
    // Exactly one box is shown: the mismatch stops the command before any log line, chooser or
    // busy state.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("Error: New PASS and Confirmed New PASS not identical.."));
    EXPECT_EQ(dialogs->shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(window->LogLines(), Lines{});
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(MainWindowTest, UpdateAsksForAnImageAndStopsOnCancel)
{
    // An address of this host answers the probe without a packet leaving it.
    Host().Controls().configAddress->SetText(QStringLiteral("127.0.0.1"));
    ShowPage(2);
    Click(1004);
    // No file answer is queued, so the chooser returns an empty optional, which the flow takes as
    // a cancel.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "open");
    // The scripted provider records the filter in its raw "|"-separated form, not the Qt form that
    // ConvertFileFilter would make.
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("updating file (*.img)|*.img||"));
    EXPECT_FALSE(window->IsBusy());
    // After the cancel the page host is enabled again.
    EXPECT_TRUE(Host().isEnabled());
}

// A receiver that cannot be asked for its model is no mismatch: the box says what failed.
TEST_F(MainWindowTest, UpdateToAReceiverThatCannotBeAskedShowsTheCauseNotAMismatch)
{
    QTemporaryDir folder;
    const std::filesystem::path image = std::filesystem::path(folder.path().toStdString()) / "pra400.img";
    UpdateImageSpec request;
    request.header.modelText = "pra400-flash";   // PRA400 in the catalogue beside the tests
    request.payloadSize = 1000;
    // A real image file, written with the catalogue's model text, is what the chooser returns
    // below.
    ASSERT_EQ(WriteUpdateImage(image, request), 0);
    dialogs->fileAnswers.push_back(QString::fromStdString(image.string()));
    // Nothing listens for telnet on this host's own address.
    Host().Controls().configAddress->SetText(QStringLiteral("127.0.0.1"));
    ShowPage(2);
    Click(1004);

    ASSERT_EQ(dialogs->shown.size(), 2u);
    const CScriptedDialogs::Shown& box = dialogs->shown[1];
    EXPECT_EQ(box.kind, "message");
    EXPECT_EQ(box.caption, QStringLiteral("Error"));
    EXPECT_EQ(box.icon, MessageIcon::Error);
    // The error box must not use the model mismatch wording, because the cause is the failed
    // connection.
    EXPECT_FALSE(box.text.contains(QStringLiteral("not used for your receiver"))) << box.text.toStdString();
    // The box holds the log's own lines, the last one the session's result.
    const QStringList boxLines = box.text.split(QLatin1Char('\n'));
    // Every line of the box must also be a log line; the lines are compared as whole strings.
    for (const QString& line : boxLines)
        EXPECT_NE(std::find(window->LogLines().begin(), window->LogLines().end(), line.toStdString()),
                  window->LogLines().end()) << line.toStdString();
    EXPECT_EQ(boxLines.last(), QStringLiteral("Error: SOCKET_ERROR!!!"));
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(MainWindowTest, BusyAroundAFlowAndNotAfterTheSerialUpdate)
{
    struct Seen {
        bool busy = false, hostEnabled = true;
        Qt::CursorShape cursor = Qt::ArrowCursor;
    } seen;
    window->BindCommand(1004, [&seen](CMainDialog& w, std::intptr_t) {
        // The bound lambda records the window's state during the run: busy, page host disabled and
        // a wait cursor.
        seen = {w.IsBusy(), w.PageHost().isEnabled(), w.cursor().shape()};
    });
    // OnPageCommand runs the bound flow before it returns, so the state is already recorded when
    // it is checked.
    window->OnPageCommand(1004, 0);
    EXPECT_TRUE(seen.busy);
    EXPECT_FALSE(seen.hostEnabled);
    EXPECT_EQ(seen.cursor, Qt::WaitCursor);
    // Once OnPageCommand returns, the busy state, the page host and the cursor are restored.
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(Host().isEnabled());
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

    // The serial update leaves the window busy until the transfer ends.
    window->BindCommand(1003, [](CMainDialog& w, std::intptr_t) { w.SetBusy(true); });
    // Here the restore at the end of the command does not undo the flow's own SetBusy(true).
    window->OnPageCommand(1003, 0);
    EXPECT_TRUE(window->IsBusy());
    EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(Host().isEnabled());
}

TEST_F(MainWindowTest, OneFlowAtATime)
{
    bool secondRan = false;
    bool closedDuringFlow = true;
    // The second command's flow only sets secondRan, so a refusal shows as false.
    window->BindCommand(1026, [&secondRan](CMainDialog&, std::intptr_t) { secondRan = true; });
    window->BindCommand(1004, [&](CMainDialog& w, std::intptr_t) {
        // A click that was queued while the flow pumps the window.
        PostWindowMessage(&w, WM_PAGE_COMMAND, 1026, 0);
        w.PumpPendingMessages();
        // close() is tried while the flow still runs; its result is checked below.
        closedDuringFlow = w.close();
    });
    window->OnPageCommand(1004, 0);
    test::ServePosted();
    EXPECT_FALSE(secondRan) << "a command during a running flow is refused";
    EXPECT_FALSE(closedDuringFlow) << "the window stays open until the flow ends";
    EXPECT_TRUE(window->isVisible());

    // Called directly after the flow has ended, the same command now runs.
    window->OnPageCommand(1026, 0);
    EXPECT_TRUE(secondRan) << "after the flow, commands run again";
    EXPECT_TRUE(window->close());
}

// The real question box, answered by a person who asks to close twice while it is open.
TEST(MainWindowClosing, CloseDuringAFlowAsksOnceAndClosesWhenTheFlowEnds)
{
    // Runs once for each answer to the close question: yes, then no.
    for (const bool answer : {true, false}) {
        CMainDialog window;   // real dialogs
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        int boxesSeen = 0;
        QString question;
        bool openDuringFlow = false;
        window.BindCommand(1004, [&](CMainDialog& w, std::intptr_t) {
            // The timer fires inside the question box's own event loop, which w.close() enters
            // below; it reads the box, tries a second close and then answers.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                ++boxesSeen;
                question = box->text();
                // A second close request while the question is open does nothing more.
                window.close();
                QCoreApplication::processEvents();
                // Counts a second box if a different modal widget is active after the second
                // close.
                boxesSeen += QApplication::activeModalWidget() != box;
                box->button(answer ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            // The first close during the flow shows the question and returns false whatever the
            // answer.
            EXPECT_FALSE(w.close());
            if (answer) {
                EXPECT_FALSE(w.close()) << "granted already: no second question";
            }
            // Pumping after a granted close must not close the window while the flow still runs.
            w.PumpPendingMessages();
            openDuringFlow = w.isVisible();
        });
        window.OnPageCommand(1004, 0);
        test::ServePosted();
        EXPECT_EQ(boxesSeen, 1) << answer;
        EXPECT_EQ(question, QStringLiteral("A flow is running. Close when it has finished?"));
        EXPECT_TRUE(openDuringFlow) << answer;
        EXPECT_EQ(window.isVisible(), !answer) << "yes: closed once the flow ended; no: stays";
    }
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothing)
{
    ShowPage(1);
    // Escape and Return go to both the window and the password field; on a QDialog these keys
    // would normally reject or accept it.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::keyClick(Host().Controls().password, Qt::Key_Escape);
    QTest::keyClick(Host().Controls().password, Qt::Key_Enter);
    test::ServePosted();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->result(), 0);
    EXPECT_EQ(window->LogLines(), Lines{});
}

TEST_F(MainWindowTest, LocationRadioEnablesTheSwapButtons)
{
    ShowPage(3);
    // The swap buttons start disabled, before a location is chosen.
    ASSERT_FALSE(Host().CommandButton(1024)->isEnabled());
    // Only what the window does before the detection flow, which needs a receiver.
    bool detected = false;
    // The bound lambda only notes that the flow was reached.
    window->BindCommand(1011, [&](CMainDialog&, std::intptr_t) { detected = true; });
    Click(1011);
    EXPECT_EQ(window->Desk().location, StorageLocation::Usb);
    EXPECT_TRUE(Host().CommandButton(1024)->isEnabled());
    EXPECT_TRUE(Host().CommandButton(1025)->isEnabled());
    EXPECT_TRUE(detected);
}

TEST_F(MainWindowTest, DataExchangeBothWays)
{
    DeskState& desk = window->Desk();
    desk.multibootStatus = "Multiboot installed";
    desk.firmwareList = {"(*) flash", "image1"};
    desk.selectedFirmware = "image1";
    // remove enabled and install disabled must show as the enabled states of buttons 1015 and
    // 1014.
    desk.multiButtons.remove = true;
    desk.multiButtons.install = false;
    desk.location = StorageLocation::Hdd;
    desk.swapSizeChoice[1] = 3;
    desk.password = "secret";
    // false copies the desk into the controls; true, further down, reads the controls back into
    // the desk.
    window->ExchangeData(false);
    EXPECT_EQ(Host().Controls().multibootStatus->Text(), QStringLiteral("Multiboot installed"));
    EXPECT_EQ(window->FirmwareList().count(), 2);
    EXPECT_EQ(window->FirmwareList().currentItem()->text(), QStringLiteral("image1"));
    EXPECT_TRUE(Host().CommandButton(1015)->isEnabled());
    EXPECT_FALSE(Host().CommandButton(1014)->isEnabled());
    // Choice index 3 shows "16 MB".
    EXPECT_EQ(window->SwapChoice(1).currentText(), QStringLiteral("16 MB"));
    EXPECT_EQ(Host().Controls().password->text(), QStringLiteral("secret"));

    // Reading back while a flow has the page host disabled keeps the buttons' own states.
    window->SetBusy(true);
    const DeskState before = desk;
    window->ExchangeData(true);
    EXPECT_TRUE(desk.multiButtons.remove);
    EXPECT_FALSE(desk.multiButtons.install);
    EXPECT_TRUE(desk.multiButtons.reboot);
    // The selection, list, location, swap choices and password all come back unchanged.
    EXPECT_EQ(desk.selectedFirmware, before.selectedFirmware);
    EXPECT_EQ(desk.firmwareList, before.firmwareList);
    EXPECT_EQ(desk.location, StorageLocation::Hdd);
    EXPECT_EQ(desk.swapSizeChoice, before.swapSizeChoice);
    EXPECT_EQ(desk.password, "secret");
    window->SetBusy(false);
}

// The lines naming the files the window started with are seen on the Config page, which
// shows the log, however the About page and page switches emptied it.
TEST_F(MainWindowTest, StartupNotesShowOnTheConfigPageOnce)
{
    window->AddStartupNotes({"model.ini: /somewhere/model.ini", "INSTALLMBOOT: missing (looked in /x)"});
    ShowPage(2);
    // Page 2 empties the log, so the notes are not there yet.
    EXPECT_EQ(window->LogLines(), Lines{});
    ShowPage(1);
    // Page 1 shows both notes, in the order they were given.
    EXPECT_EQ(window->LogLines(), (Lines{"model.ini: /somewhere/model.ini", "INSTALLMBOOT: missing (looked in /x)"}));
    ShowPage(4);
    ShowPage(1);
    EXPECT_EQ(window->LogLines(), Lines{}) << "once: afterwards the Config page's log is the flows'";
}

// Boxes whose text is longer than they are wide show what matters.
TEST_F(MainWindowTest, LongBoxTextsShowTheirStart)
{
    DeskState& desk = window->Desk();
    desk.backupFileName = "/home/operator/receivers/living-room/backups/mBoot_image_from_last_summer.backup";
    desk.comPortDevice = "/dev/serial/by-id/usb-cable-port0";
    desk.comPort = 1;
    window->ExchangeData(false);
    const QLineEdit* backup = Host().Controls().backupFile;
    // Cursor position 0 keeps the start of the long path in view, and the full path is in the
    // tooltip.
    EXPECT_EQ(backup->cursorPosition(), 0) << "the start of the path is in view";
    EXPECT_EQ(backup->toolTip().toStdString(), desk.backupFileName);
    // comPort is 1, but the port field shows the typed device path.
    EXPECT_EQ(Host().Controls().port->text().toStdString(), desk.comPortDevice) << "a typed port path, not \"1\"";
}

TEST_F(MainWindowTest, SerialLibraryReportsArriveAsWindowMessages)
{
    // The start may have logged already (a missing "model.ini" where the test runs).
    const std::size_t before = window->LogLines().size();
    // Posts from a second thread, as the serial library does; the join makes sure all four reports
    // are queued before they are served.
    std::thread library([this] {
        window->PostTransferStatus("4000", kStatusTotal);
        window->PostTransferStatus("1000", kStatusProgress);
        window->PostTransferStatus("Start", kStatusNote);
        window->PostTransferEnd(1);
    });
    library.join();
    // Set by hand, so that the end report can be seen clearing it to 0.
    window->TransferFlag() = 1;
    test::ServePosted();
    // A progress of 1000 out of a total of 4000 is 25 percent.
    EXPECT_EQ(window->Progress().Pos(), 25);
    // Only the note adds a log line; total, progress and end add none.
    ASSERT_EQ(window->LogLines().size(), before + 1);
    // rfind at position 0 returns 0 only when the line begins with "N: Start [".
    EXPECT_EQ(window->LogLines().back().rfind("N: Start [", 0), 0u);
    EXPECT_EQ(window->TransferFlag(), 0);
}

TEST_F(MainWindowTest, OperatorDialogsGoThroughTheProvider)
{
    dialogs->fileAnswers.push_back(QStringLiteral("/tmp/x.img"));
    window->Info("done");
    window->Error("failed");
    EXPECT_EQ(window->ChooseOpenFile("updating file (*.img)|*.img||"), std::optional<std::string>("/tmp/x.img"));
    // No folder answer is queued, so the browser gives an empty optional.
    EXPECT_EQ(window->BrowseFolder("Select a folder"), std::nullopt);
    // The four calls are recorded in order: message, message, open, folder.
    ASSERT_EQ(dialogs->shown.size(), 4u);
    EXPECT_EQ(dialogs->shown[0].caption, QStringLiteral("Info"));
    EXPECT_EQ(dialogs->shown[1].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs->shown[1].icon, MessageIcon::Error);
    EXPECT_EQ(dialogs->shown[2].text, QStringLiteral("updating file (*.img)|*.img||"));
    EXPECT_EQ(dialogs->shown[3].kind, "folder");
}

// Runs the window in a fresh working directory, where it keeps "Boxdeck.ini".
class WindowInFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        previous = std::filesystem::current_path();
        // The working directory moves into the temporary folder, so the settings and catalogue
        // files are looked for and written there; TearDown moves back before the folder is removed
        // with the fixture.
        std::filesystem::current_path(folder.path().toStdString());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    std::unique_ptr<CMainDialog> OpenWindow()
    {
        // Keeps a pointer to the window's scripted dialogs in scripted, valid while the returned
        // window lives.
        auto dialogs = std::make_unique<CScriptedDialogs>();
        scripted = dialogs.get();
        auto window = std::make_unique<CMainDialog>(std::move(dialogs));
        window->show();
        return window;
    }

    CScriptedDialogs* scripted = nullptr;

    QTemporaryDir folder;
    std::filesystem::path previous;
};

TEST_F(WindowInFolderTest, StartsWithTheRememberedLogin)
{
    Settings remembered;
    remembered.saveRequested = true;
    remembered.address = {10, 1, 1, 5};
    // The password holds "=" and ".", which must survive the round trip through the settings file.
    remembered.password = "pa=ss.word";
    ASSERT_EQ(SaveSettings(remembered, kSettingsFileName), 0);

    const auto window = OpenWindow();
    EXPECT_EQ(window->PageHost().Controls().configAddress->Text(), QStringLiteral("10.1.1.5"));
    EXPECT_EQ(window->PageHost().Controls().password->text(), QStringLiteral("pa=ss.word"));
    // The remembered address also reaches the caption.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("It`s the Zone to your world - ZENTRO :: connect to the 10.1.1.5"));
}

TEST_F(WindowInFolderTest, SaveWritesTheTypedLoginAndSetsTheCaption)
{
    const auto window = OpenWindow();
    CMyTabCtrl& host = window->PageHost();
    QTest::mouseClick(&host, Qt::LeftButton, {}, host.TabRect(1).center());
    test::ServePosted();
    host.Controls().configAddress->SetText(QStringLiteral("10.0.0.9"));
    host.Controls().password->setText(QStringLiteral("secret"));
    QAbstractButton* save = host.CommandButton(1001);
    // The save command writes Boxdeck.ini in the current folder, which is read back below.
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    test::ServePosted();

    ASSERT_FALSE(window->LogLines().empty());
    EXPECT_EQ(window->LogLines().back(), "# Login info Saved") << "after the start-up lines the page shows first";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("It`s the Zone to your world - ZENTRO :: connect to the 10.0.0.9"));
    Settings saved;
    LoadSettings(saved, kSettingsFileName);
    EXPECT_EQ(saved.address, (Ipv4Octets{10, 0, 0, 9}));
    EXPECT_EQ(saved.password, "secret");
}

TEST_F(WindowInFolderTest, FilesThatExistButCannotBeUsedAreToldOnceTheWindowIsUp)
{
    // A folder under the settings name and a FIFO under the catalogue name: both exist, but
    // neither is a file.
    std::filesystem::create_directory(kSettingsFileName);
    ASSERT_EQ(::mkfifo(kModelCatalogueFileName, 0600), 0);   // opened for reading, it would wait for a writer
    auto dialogs = std::make_unique<CScriptedDialogs>();
    const CScriptedDialogs& shown = *dialogs;
    CMainDialog window(std::move(dialogs));
    window.show();
    test::ServePosted();

    // Both problems arrive in a single error box once the window is shown, and the address falls
    // back to 192.168.1.1.
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].caption, QStringLiteral("Error"));
    const QString text = shown.shown[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("Boxdeck.ini could not be read (it is a folder, not a file)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("model.ini could not be read (it is a FIFO, not a file)"))) << text.toStdString();
    EXPECT_EQ(window.PageHost().Controls().configAddress->Text(), QStringLiteral("192.168.1.1"));
}

TEST_F(WindowInFolderTest, WithoutModelIniTheUpdateAsksFirstAndNoSendsNothing)
{
    const auto window = OpenWindow();
    // The fresh folder has no model.ini, so start-up logs this one line.
    EXPECT_EQ(window->LogLines(), Lines{"model.ini is missing: update images cannot be checked against the receivers"})
        << "said at start-up";
    UpdateImageSpec request;
    request.header.modelText = "pra400-flash";
    request.payloadSize = 1000;
    ASSERT_EQ(WriteUpdateImage("any.img", request), 0);

    struct Case {
        bool answer;
        const char* lastLine;   // the first line after the question
    };
    const Case cases[] = {
        {false, "Error: model.ini is missing: nothing was sent to 127.0.0.1"},
        {true, "# Model Check skipped: model.ini is missing"},
    };
    for (const Case& c : cases) {
        CScriptedDialogs& dialogs = *scripted;
        dialogs.shown.clear();
        // The queues are refilled for each case: the image chooser answers any.img and the
        // question gets the case's answer.
        dialogs.fileAnswers = {QStringLiteral("any.img")};
        dialogs.yesNoAnswers = {c.answer};
        window->ClearLog();
        window->PageHost().Controls().configAddress->SetText(QStringLiteral("127.0.0.1"));
        // Called directly, without a click, so the whole update has run before the checks.
        window->OnPageCommand(1004, 0);

        ASSERT_GE(dialogs.shown.size(), 2u);
        const CScriptedDialogs::Shown& question = dialogs.shown[1];
        EXPECT_EQ(question.kind, "question");
        EXPECT_EQ(question.text, QStringLiteral("model.ini is missing: the image cannot be checked against the receiver\n"
                                                "Go on without the check?"));
        // The question uses the default-No form.
        EXPECT_TRUE(question.defaultNo);
        const Lines& log = window->LogLines();
        EXPECT_NE(std::find(log.begin(), log.end(), c.lastLine), log.end()) << c.answer;
        // There is no "# Model Check" line in either case, since there is no catalogue.
        EXPECT_EQ(std::find(log.begin(), log.end(), "# Model Check"), log.end()) << "no model check without a catalogue";
        // past the model check the update asks the receiver for room in its /tmp
        const bool started = std::find(log.begin(), log.end(), "# Room Check") != log.end();
        EXPECT_EQ(started, c.answer);
    }
}

// The real dialogs, answered by a timer as a person would.
TEST(QtDialogs, MessageBoxAndQuestionAreAnsweredByTimer)
{
    CQtDialogs real;
    QString caption;
    // The timer fires once the box's exec() loop runs; it reads the caption and accepts the box.
    QTimer::singleShot(0, [&caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        box->accept();
    });
    real.MessageBox(nullptr, QStringLiteral("Saved"), QStringLiteral("Info"), MessageIcon::Info);
    EXPECT_EQ(caption, QStringLiteral("Info"));

    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Clicking Yes makes AskYesNo return true.
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(real.AskYesNo(nullptr, QStringLiteral("Remove?"), QStringLiteral("Info")));
}

TEST(QtDialogs, FolderBrowserShowsTheHighlightedFolderAsStatus)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("backups")));
    const QString expected = folder.path() + QStringLiteral("/backups");
    CQtDialogs real;
    QString status;
    int rounds = 0;
    // Acts as the person: it polls every 50 ms until the folder chooser is the active modal
    // widget.
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The first round only opens the temporary folder; the list fills in during later rounds.
        if (rounds++ == 0) {
            dialog->setDirectory(folder.path());
            return;
        }
        // Highlight the first folder of the list, as a click on it would.
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        if (view && view->model()->rowCount(view->rootIndex()) > 0 && !view->currentIndex().isValid())
            view->setCurrentIndex(view->model()->index(0, 0, view->rootIndex()));
        status = dialog->findChild<QLabel*>(QStringLiteral("folderStatus"))->text();
        // Stops when the status label has text, or after 60 rounds of 50 ms, which is about three
        // seconds.
        if (!status.isEmpty() || rounds > 60) {
            person.stop();
            // accept is a slot, so it can be invoked by name; the highlighted folder becomes the
            // result.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    person.start(50);
    // The chosen path and the status text are both the backups folder's full path.
    EXPECT_EQ(real.BrowseFolder(nullptr, QStringLiteral("Select the backup folder")), std::optional(expected));
    EXPECT_EQ(status, expected);
}

}  // namespace
}  // namespace boxdeck
