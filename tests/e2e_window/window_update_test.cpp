// The window driving a network update against the emulated receiver, the way an operator
// does it: type the login on the Config page, open the Update page, press UPDATE. A
// heartbeat timer watches that the window stays live while the flow runs.
//
// With BOXDECK_SCREENSHOTS=<folder> set, the run also pictures the window halfway through
// the upload as <folder>/window-update-running.png.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "e2e_support.h"
#include "ui/ip_address_edit.h"
#include "ui/main_dialog.h"
#include "ui/my_tab_ctrl.h"
#include "ui/progress_wnd.h"
#include "ui/scripted_dialogs.h"
#include "ui_test_support.h"

namespace boxdeck::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kConfigPage = 1;
constexpr int kUpdatePage = 2;
constexpr int kUpdateCommand = 1004;
constexpr char kAddress[] = "127.0.0.161";
constexpr char kPassword[] = "sesam";
constexpr int kHeartbeatMs = 10;
// The flows pump at least every 50 ms, so the window should never stall for 100 ms. On a
// shared two-core machine, though, a bare 10 ms timer in a process that runs nothing else
// already sees gaps of 100 to 150 ms now and then (a 20 ms sleep wakes that late), so the
// bound leaves room for the scheduler while still catching any wait that does not pump.
constexpr qint64 kLongestStallMs = 250;

// The window reads "model.ini" (and "Boxdeck.ini") from the working directory it starts in.
class CWorkingDirectory {
public:
    explicit CWorkingDirectory(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~CWorkingDirectory()
    {
        std::error_code ignored;
        fs::current_path(m_previous, ignored);
    }
    CWorkingDirectory(const CWorkingDirectory&) = delete;
    CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

private:
    fs::path m_previous;
};

// What a timer ticking every 10 ms sees of the window while a flow runs.
struct FlowWatch {
    QElapsedTimer sinceLastTick;
    qint64 longestGapMs = 0;
    int ticksInFlow = 0;
    int ticksWithHostEnabled = 0;
    int highestProgress = 0;
    bool flowSeen = false;
    std::string lineBeforeLongestGap;  // where the flow was when the window stalled longest
};

class WindowUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        receiver = std::make_unique<CBoxsim>(Receiver(kAddress, 3, kPassword));
        std::string error;
        ASSERT_TRUE(receiver->Start(error)) << error;
        fs::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
        // big enough that the upload takes a good second, so the bar is seen on its way
        image = MakeImage(work.Path(), "pra410-flash", 600000);

        auto scripted = std::make_unique<CScriptedDialogs>();
        scripted->fileAnswers.push_back(QString::fromStdString(image.string()));
        dialogs = scripted.get();
        const CWorkingDirectory inWork(work.Path());
        window = std::make_unique<CMainDialog>(std::move(scripted));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    CMyTabCtrl& Host() { return window->PageHost(); }

    void ShowPage(int page) { test::ShowPage(Host(), page); }

    static void TypeInto(QLineEdit* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    void TypeLogin(const QString& address, const QString& password)
    {
        const QStringList octets = address.split(QLatin1Char('.'));
        for (int i = 0; i < 4; ++i)
            TypeInto(Host().Controls().configAddress->Field(i), octets[i]);
        TypeInto(Host().Controls().password, password);
    }

    // Pressed and released over the button, as the mouse does it.
    void PressUpdate()
    {
        QAbstractButton* button = Host().CommandButton(kUpdateCommand);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    }

    // The click has posted its command: serve events until the flow has come and gone.
    bool RunUntilFlowEnds(int timeoutMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (watch.flowSeen && !window->IsFlowRunning())
                return true;
        }
        return false;
    }

    void StartHeartbeat()
    {
        heartbeat.setInterval(kHeartbeatMs);
        heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&heartbeat, &QTimer::timeout, [this] { Tick(); });
        watch.sinceLastTick.start();
        heartbeat.start();
    }

    void Tick()
    {
        const qint64 gap = watch.sinceLastTick.restart();
        if (!window->IsFlowRunning())
            return;
        if (watch.flowSeen && gap > watch.longestGapMs) {
            watch.longestGapMs = gap;
            const int count = window->LogList().count();
            watch.lineBeforeLongestGap = count ? window->LogList().item(count - 1)->text().toStdString() : "";
        }
        watch.flowSeen = true;
        ++watch.ticksInFlow;
        if (Host().isEnabled())
            ++watch.ticksWithHostEnabled;
        const int position = window->Progress().Pos();
        watch.highestProgress = std::max(watch.highestProgress, position);
        // halfway through the upload: the bar, its percentage and the log all show something
        if (position >= 50 && position <= 70 && !screenshotTaken)
            TakeScreenshot();
    }

    void TakeScreenshot()
    {
        screenshotTaken = true;
        const QString folder = qEnvironmentVariable("BOXDECK_SCREENSHOTS");
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        screenshotSaved = window->grab().save(QDir(folder).filePath(QStringLiteral("window-update-running.png")));
    }

    std::vector<std::string> LogListLines() const
    {
        std::vector<std::string> lines;
        for (int row = 0; row < window->LogList().count(); ++row)
            lines.push_back(window->LogList().item(row)->text().toStdString());
        return lines;
    }

    std::string LogListText() const
    {
        std::string text;
        for (const std::string& line : LogListLines())
            text += line + "\n";
        return text;
    }

    TempDir work{"e2e-window"};
    std::unique_ptr<CBoxsim> receiver;
    fs::path image;
    CScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<CMainDialog> window;
    QTimer heartbeat;
    FlowWatch watch;
    bool screenshotTaken = false;
    bool screenshotSaved = false;
};

TEST_F(WindowUpdate, UpdateButtonUploadsAndFlashesWhileTheWindowStaysLive)
{
    ShowPage(kConfigPage);
    TypeLogin(QString::fromLatin1(kAddress), QString::fromLatin1(kPassword));
    ShowPage(kUpdatePage);
    EXPECT_EQ(Host().Controls().updateAddress->Text(), QString::fromLatin1(kAddress));

    StartHeartbeat();
    QElapsedTimer flowTime;
    flowTime.start();
    PressUpdate();
    ASSERT_TRUE(RunUntilFlowEnds(120000)) << LogListText();
    const qint64 flowMs = flowTime.elapsed();
    heartbeat.stop();
    std::printf("window update: flow %lld ms, longest heartbeat gap %lld ms over %d ticks\n",
                static_cast<long long>(flowMs), static_cast<long long>(watch.longestGapMs), watch.ticksInFlow);

    const std::vector<std::string> lines = LogListLines();
    const std::vector<std::string> expectedInOrder = {
        "# Model Check", std::string("AutoUpdate(") + kAddress + ") Start!!!",
        "  --> \"" + image.string() + "\" upload", "# Single-upgrade finished",
        "# You can close the window of Auto updater",
        "# Wait until \"done\" is shown on the front LED of your receiver", std::string(34, '-')};
    auto from = lines.begin();
    for (const std::string& line : expectedInOrder) {
        from = std::find(from, lines.end(), line);
        ASSERT_NE(from, lines.end()) << "missing or out of order: " << line << "\n" << LogListText();
    }
    EXPECT_EQ(window->LogList().currentRow(), window->LogList().count() - 1) << "the newest line is selected";

    ASSERT_EQ(dialogs->shown.size(), 1u) << "only the file dialog, no message box";
    EXPECT_EQ(dialogs->shown[0].kind, "open");
    EXPECT_EQ(window->Progress().Pos(), 100);
    EXPECT_EQ(watch.highestProgress, 100);

    EXPECT_GT(watch.ticksInFlow, 0);
    EXPECT_EQ(watch.ticksWithHostEnabled, 0) << "the page host is disabled while the flow runs";
    EXPECT_TRUE(Host().isEnabled());
    EXPECT_FALSE(window->IsBusy());
    EXPECT_LE(watch.longestGapMs, kLongestStallMs)
        << "the window stalled after the log line \"" << watch.lineBeforeLongestGap << "\"";

    EXPECT_EQ(ReadFile(receiver->Root() + "/tmp/AutoUpdate.img"), ReadFile(image)) << "byte-identical upload";
    ASSERT_TRUE(WaitForEvent(*receiver, "halt -d0")) << ReadFile(receiver->Root() + "/.boxsim/events");
    const std::string events = ReadFile(receiver->Root() + "/.boxsim/events");
    EXPECT_NE(events.find("flashtools /tmp/AutoUpdate.img ok"), std::string::npos) << events;
    EXPECT_LT(events.find("flashtools"), events.find("halt -d0"));

    EXPECT_TRUE(screenshotTaken) << "the bar was never seen between 50 and 70 %";
    if (!qEnvironmentVariable("BOXDECK_SCREENSHOTS").isEmpty()) {
        EXPECT_TRUE(screenshotSaved);
    }
}

}  // namespace
}  // namespace boxdeck::e2e
