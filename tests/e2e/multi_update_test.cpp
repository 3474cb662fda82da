// The multi-receiver update in a test network: three receivers, one of another model.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "testnet_support.h"

namespace boxdeck::e2e {
namespace {

// The multi update is expected to go on past a receiver that is refused or that fails, and to end
// with one summary line per receiver plus a count. The fault on receiver 4 drops its connection
// during the model check, so it reports "model unknown".
TEST(MultiUpdate, EveryReceiverFoundIsTriedAndTheSummarySaysWhichWereFlashed)
{
    // the third is of another model, the fourth drops the connection in the model check
    CTestNet net("bxde", "4 --models 1,1,3,1 --passwords sesam --fault 4 'drop-after 40'");
    // A nonzero status from bringing the network up stops the test here, because every step after
    // it needs the receivers to answer.
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    TempDir work("e2e-multi");
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    const auto image = MakeImage(work.Path(), "pra400-flash");

    // The CLI runs inside the test network from the work directory that holds model.ini, with
    // stderr folded into stdout so the progress lines and the error lines can be searched in one
    // text.
    const CommandResult run = RunCommand("cd " + Quote(work.Path()) + " && " +
                                         net.Exec(Quote(BOXDECK_CLI) + " --password sesam update --option "
                                                  "update-only --multi 198.18.0.11 " + Quote(image)) +
                                         " 2>&1");
    // Status 1 is expected because only two of the four receivers end up flashed.
    EXPECT_EQ(run.status, 1) << "two of four were not flashed\n" << run.output;
    const std::vector<std::string> inOrder{
        "# Multi(1/4) Start", "# Multi(2/4) Start", "# Multi(3/4) Start", "# Multi(4/4) Start",
        "# Multi-upgrade finished(4)",
        "# 198.18.0.11, PRA400: flashed\n",
        "# 198.18.0.12, PRA400: flashed\n",
        "# 198.18.0.13, PRA410: refused: the image is for PRA400, the receiver is PRA410\n",
        "# 198.18.0.14, model unknown: failed: ",
        "Info: Multi update: 2 flashed, 1 refused, 1 failed"};
    // Each search starts where the previous line was found, so the lines must appear in this
    // order. For example, a summary line that appears before "Multi-upgrade finished(4)" is not
    // found and fails the test.
    std::size_t at = 0;
    for (const std::string& line : inOrder) {
        at = run.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    }

    // Only the two receivers that were flashed are expected to log the halt. The output shown on
    // failure is that receiver's whole event log.
    EXPECT_TRUE(WaitForLine(net.EventsFile(1), "halt -d0")) << net.Events(1);
    EXPECT_TRUE(WaitForLine(net.EventsFile(2), "halt -d0")) << net.Events(2);
    EXPECT_NE(net.Events(1).find("flashtools /tmp/AutoUpdate.img ok"), std::string::npos);
    EXPECT_NE(net.Events(2).find("flashtools /tmp/AutoUpdate.img ok"), std::string::npos);
    // For the refused receiver and the failed one, neither the flash tool nor the uploaded image
    // may have reached the receiver.
    for (int receiver : {3, 4}) {
        EXPECT_EQ(net.Events(receiver).find("flashtools"), std::string::npos) << net.Events(receiver);
        EXPECT_FALSE(std::filesystem::exists(net.Root(receiver) + "/tmp/AutoUpdate.img"));
    }
}

// Keeps every processor of the PC busy while it lives: processes that only spin.
class CBusyPc {
public:
    // The count is twice the hardware thread count. When hardware_concurrency reports 0 it counts
    // as 1, so that case gives 2 spinners, and a PC with 4 threads gets 8.
    CBusyPc()
    {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            // Each child stays in the empty loop until it is killed, so it never returns into the
            // test body. A fork that returns a negative value is not recorded, and that spinner is
            // simply missing.
            const pid_t child = fork();
            if (child == 0)
                for (;;)
                    asm volatile("" ::: "memory");   // a loop the compiler may not drop
            if (child > 0)
                m_children.push_back(child);
        }
    }
    // Every child is sent SIGKILL before any wait, and waitpid then reaps each one so that no
    // zombie outlives the object.
    ~CBusyPc()
    {
        for (const pid_t child : m_children)
            kill(child, SIGKILL);
        for (const pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    // Copying is deleted because two copies would kill and reap the same children twice.
    CBusyPc(const CBusyPc&) = delete;
    CBusyPc& operator=(const CBusyPc&) = delete;

private:
    // Holds the pids of the forked spinners that the destructor kills.
    std::vector<pid_t> m_children;
};

// The scan must still report all three receivers under load, and must not count the PC as a
// receiver even though the PC answers on the swept range.
TEST(MultiUpdate, OnABusyPcTheScanStillFindsEveryReceiverAndNotThePcItself)
{
    CTestNet net("bxde", "3 --models 1,1,3 --passwords sesam");
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    TempDir work("e2e-multi-busy");
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");

    CommandResult run;
    {
        // The spinners exist only within this block, so they are killed and reaped before the
        // output is checked.
        const CBusyPc busy;
        // from .1, so the sweep passes the PC's own address (198.18.0.2), which answers
        run = RunCommand("cd " + Quote(work.Path()) + " && " +
                         net.Exec(Quote(BOXDECK_CLI) + " --password sesam scan 198.18.0.1") + " 2>&1");
    }
    EXPECT_EQ(run.status, 0) << run.output;
    // The total of 4 counts every address that answered, which is the three receivers plus the PC.
    // Only the three receivers are counted as found.
    for (const char* line : {"  1 -------> 198.18.0.11, ", "  2 -------> 198.18.0.12, ", "  3 -------> 198.18.0.13, ",
                             " Total available IPs : 4", " Receiver Found : 3"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // The PC's address must not appear at all, even though it was counted among the available IPs.
    EXPECT_EQ(run.output.find("198.18.0.2, "), std::string::npos) << "the PC is no receiver\n" << run.output;
}

}  // namespace
}  // namespace boxdeck::e2e
