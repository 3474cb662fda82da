// The Update page's serial controls in the window: the port boxes, SETUP, FILE against
// Debian's rb on a pseudo-terminal, RESET, and closing the window during a transfer.
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "manager/serial_port.h"
#include "pty_pair.h"
#include "ui/main_dialog.h"
#include "ui/my_tab_ctrl.h"
#include "ui/progress_wnd.h"
#include "ui/scripted_dialogs.h"
#include "ui_test_support.h"

namespace boxdeck {
namespace {

namespace fs = std::filesystem;
using manager::test::CPtyCable;
using manager::test::CReceiverProcess;

// Each test starts with a pseudo-terminal pair, a scratch folder holding a 200000-byte image, and
// the main window shown on page 2. Its dialogs are scripted, so every dialog answer a test needs
// must be queued before the click that opens that dialog.
class SerialWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test here, so no test runs without a working cable.
        ASSERT_TRUE(cable.Ok());
        // The process id in the name keeps test processes that run at the same time from sharing
        // or removing each other's folder.
        folder = fs::temp_directory_path() / ("serial-window-" + std::to_string(::getpid()));
        fs::create_directories(folder / "received");
        image = (folder / "AutoUpdate.img").string();
        std::ofstream(image, std::ios::binary) << std::string(200000, 'u');
        // The raw pointer is taken before ownership moves into the window, and it is valid only
        // while the window lives.
        auto scripted = std::make_unique<CScriptedDialogs>();
        dialogs = scripted.get();
        window = std::make_unique<CMainDialog>(std::move(scripted));
        window->show();
        // The window must be exposed before the synthetic clicks can reach its widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ShowPage(2);
    }
    void TearDown() override
    {
        // The window is destroyed first, so a transfer it still runs is stopped before its folder
        // is removed.
        window.reset();
        fs::remove_all(folder);
    }

    CMyTabCtrl& Host() { return window->PageHost(); }
    void ShowPage(int page)
    {
        QTest::mouseClick(&Host(), Qt::LeftButton, {}, Host().TabRect(page).center());
        test::ServePosted();
    }
    void Click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::ServePosted();
    }
    // SETUP answered with the cable's end.
    void SetUpPortOnCable()
    {
        // The next serial dialog takes this port and baud pair. Command 1002 is the SETUP button.
        dialogs->serialAnswers.push_back({QString::fromStdString(cable.SenderPath()), 115200});
        Click(Host().CommandButton(1002));
    }
    // The window's loop runs until the transfer gives the window back, or `ms` pass.
    void ServeUntilIdle(int ms)
    {
        // This returns as soon as the window is no longer busy, or when `ms` run out. Callers must
        // check IsBusy afterwards, because a timeout does not fail the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (window->IsBusy() && std::chrono::steady_clock::now() < until)
            QTest::qWait(20);
    }
    void WaitConnected()
    {
        // This polls for at most 200 rounds of 10 ms. It does not fail by itself, so callers
        // ASSERT the connection afterwards.
        for (int i = 0; i < 200 && !window->SerialDesk().manager.IsConnectedComport(); ++i)
            QTest::qWait(10);
    }

    CPtyCable cable;
    fs::path folder;
    std::string image;
    std::unique_ptr<CMainDialog> window;
    CScriptedDialogs* dialogs = nullptr;
};

TEST_F(SerialWindowTest, PortBoxesShowWhatTheLibraryTookAfterSetup)
{
    const PageControls& c = Host().Controls();
    EXPECT_EQ(c.port->text(), QStringLiteral("1"));
    EXPECT_EQ(c.baudRate->text(), QStringLiteral("115200"));
    EXPECT_FALSE(window->ResetButton().isEnabled());

    // This answer is taken by the SETUP click below. The cancelled SETUP later has no answer left
    // to take.
    dialogs->serialAnswers.push_back({QStringLiteral("/dev/ttyUSB1"), 57600});
    Click(Host().CommandButton(1002));
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_EQ(dialogs->shown.back().kind, "serial");
    EXPECT_EQ(dialogs->shown.back().caption, QStringLiteral("/dev/ttyS0")) << "the current port is offered";
    EXPECT_EQ(c.port->text(), QStringLiteral("/dev/ttyUSB1")) << "a port outside /dev/ttyS<N> shows as its path";
    EXPECT_EQ(c.baudRate->text(), QStringLiteral("57600"));

    Click(Host().CommandButton(1002));   // cancelled: nothing changes
    EXPECT_EQ(c.port->text(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(SerialWindowTest, CancelledFileLeavesThePagesUsable)
{
    // No file answer is queued, so the open dialog returns nothing and no transfer starts.
    Click(Host().CommandButton(1003));
    EXPECT_EQ(dialogs->shown.back().kind, "open");
    EXPECT_EQ(dialogs->shown.back().text, QStringLiteral("Image Files(*.img)|*.img|All Files(*.*)|*.*|"));
    EXPECT_TRUE(window->LogLines().empty());
    EXPECT_TRUE(Host().isEnabled());
    EXPECT_FALSE(window->IsBusy());
    EXPECT_FALSE(window->ResetButton().isEnabled());
    EXPECT_EQ(window->SerialDesk().manager.IsConnectedComport(), 0);
}

TEST_F(SerialWindowTest, FileSendsToTheReceiverWithTheBarAndGivesThePagesBack)
{
    SetUpPortOnCable();
    // rb reads from the cable's other end and writes into received/. Its log goes to rb.log, which
    // is printed if the window stays busy.
    CReceiverProcess rb({"rb", "-b", "-y"}, cable.ReceiverFd(), (folder / "received").string(),
                        (folder / "rb.log").string());
    dialogs->fileAnswers.push_back(QString::fromStdString(image));
    Click(Host().CommandButton(1003));
    ASSERT_GE(window->LogLines().size(), 3u);
    EXPECT_EQ(window->LogLines()[0], "---> " + image);
    EXPECT_EQ(window->LogLines()[1], "");
    EXPECT_EQ(window->LogLines()[2], "----> for exit, Click the RESET Button");
    // While the transfer runs, the pages are disabled, RESET is the only way out, and the cursor
    // waits.
    EXPECT_TRUE(window->IsBusy());
    EXPECT_FALSE(Host().isEnabled());
    EXPECT_TRUE(window->ResetButton().isEnabled());
    EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);

    ServeUntilIdle(30000);
    ASSERT_FALSE(window->IsBusy()) << manager::test::ReadWholeFile((folder / "rb.log").string());
    // rb must exit with 0 within 5 s after the window is idle again.
    EXPECT_EQ(rb.Wait(5000), 0);
    // The receiver keeps the sender's base name, so the copy is compared with
    // received/AutoUpdate.img.
    EXPECT_EQ(manager::test::ReadWholeFile((folder / "received" / "AutoUpdate.img").string()),
              manager::test::ReadWholeFile(image));
    EXPECT_TRUE(Host().isEnabled());
    EXPECT_FALSE(window->ResetButton().isEnabled());
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(window->Progress().Pos(), 100);
    EXPECT_TRUE(window->Desk().serialImagePath.empty());
    bool complete = false;
    for (const std::string& line : window->LogLines())
        complete = complete || line.rfind("N: Transfer complete", 0) == 0;
    EXPECT_TRUE(complete);
}

TEST_F(SerialWindowTest, ResetStopsTheTransferAndGivesThePagesBack)
{
    SetUpPortOnCable();
    dialogs->fileAnswers.push_back(QString::fromStdString(image));
    // A connected port shows that the transfer is waiting. Only then does RESET have something to
    // stop.
    Click(Host().CommandButton(1003));   // no receiver: the library waits for one
    WaitConnected();
    ASSERT_NE(window->SerialDesk().manager.IsConnectedComport(), 0);
    Click(&window->ResetButton());
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(Host().isEnabled());
    EXPECT_FALSE(window->ResetButton().isEnabled());
    EXPECT_EQ(window->Progress().Pos(), 0);
    EXPECT_EQ(window->SerialDesk().manager.IsConnectedComport(), 0);
    // Opening the sender end again after RESET succeeds only if the window has let go of the port.
    manager::CSerialPort port;
    EXPECT_EQ(port.Open(cable.SenderPath(), 115200), manager::kPortOk);
}

TEST_F(SerialWindowTest, ClosingTheWindowStopsTheTransfer)
{
    SetUpPortOnCable();
    dialogs->fileAnswers.push_back(QString::fromStdString(image));
    Click(Host().CommandButton(1003));
    WaitConnected();
    ASSERT_NE(window->SerialDesk().manager.IsConnectedComport(), 0);
    const auto start = std::chrono::steady_clock::now();
    window->close();
    window.reset();
    // Destroying the window must not wait for the stalled transfer. Two seconds is the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    manager::CSerialPort port;
    EXPECT_EQ(port.Open(cable.SenderPath(), 115200), manager::kPortOk) << "the port is still held";
}

}  // namespace
}  // namespace boxdeck
