// The multi-receiver update in a test network: three receivers, one of another model.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace boxdeck::e2e {
namespace {

using boxsim::nettest::CommandResult;
using boxsim::nettest::Quote;
using boxsim::nettest::RunCommand;

// Brings a test network up for the test and always down again.
class CTestNet {
public:
    explicit CTestNet(const std::string& arguments)
    {
        m_up = Run("up " + arguments);
    }
    ~CTestNet() { Run("down"); }
    const CommandResult& Up() const { return m_up; }
    static std::string EventsFile(int receiver)
    {
        return "/tmp/boxdeck-testnet-" + Prefix() + "/rx" + std::to_string(receiver) +
               "/root/.boxsim/events";
    }
    static std::string Events(int receiver) { return ReadFile(EventsFile(receiver)); }
    static std::string Exec(const std::string& command) { return "ip netns exec " + Prefix() + "-pc " + command; }

private:
    static std::string Prefix() { return boxsim::nettest::OwnPrefix("bxe"); }
    static CommandResult Run(const std::string& arguments)
    {
        return RunCommand("BOXDECK_TESTNET=" + Prefix() + " BOXSIM=" + Quote(BOXSIM_BINARY) + " " +
                          Quote(BOXDECK_TESTNET_SCRIPT) + " " + arguments + " 2>&1");
    }
    CommandResult m_up;
};

TEST(MultiUpdate, EveryReceiverFoundIsTriedAndOnlyTheMatchingOnesFlash)
{
    CTestNet net("3 --models 1,1,3 --passwords sesam");
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    TempDir work("e2e-multi");
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    const auto image = MakeImage(work.Path(), "pra400-flash");

    const CommandResult run = RunCommand("cd " + Quote(work.Path()) + " && " +
                                         CTestNet::Exec(Quote(BOXDECK_CLI) + " --password sesam update --option "
                                                        "update-only --multi 198.18.0.11 " + Quote(image)) +
                                         " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"# Multi(1/3) Start", "# Multi(2/3) Start", "# Multi(3/3) Start",
                             "# Multi-upgrade finished(3)"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_NE(run.output.find(" : PRA400 != PRA410"), std::string::npos) << "the third is refused";

    EXPECT_TRUE(WaitForLine(CTestNet::EventsFile(1), "halt -d0")) << CTestNet::Events(1);
    EXPECT_TRUE(WaitForLine(CTestNet::EventsFile(2), "halt -d0")) << CTestNet::Events(2);
    EXPECT_NE(CTestNet::Events(1).find("flashtools /tmp/AutoUpdate.img ok"), std::string::npos);
    EXPECT_NE(CTestNet::Events(2).find("flashtools /tmp/AutoUpdate.img ok"), std::string::npos);
    EXPECT_EQ(CTestNet::Events(3).find("flashtools"), std::string::npos) << CTestNet::Events(3);
}

// Keeps every processor of the PC busy while it lives: processes that only spin.
class CBusyPc {
public:
    CBusyPc()
    {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0)
                for (;;)
                    asm volatile("" ::: "memory");   // a loop the compiler may not drop
            if (child > 0)
                m_children.push_back(child);
        }
    }
    ~CBusyPc()
    {
        for (const pid_t child : m_children)
            kill(child, SIGKILL);
        for (const pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    CBusyPc(const CBusyPc&) = delete;
    CBusyPc& operator=(const CBusyPc&) = delete;

private:
    std::vector<pid_t> m_children;
};

TEST(MultiUpdate, OnABusyPcTheScanStillFindsEveryReceiverAndNotThePcItself)
{
    CTestNet net("3 --models 1,1,3 --passwords sesam");
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    TempDir work("e2e-multi-busy");
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");

    CommandResult run;
    {
        const CBusyPc busy;
        // from .1, so the sweep passes the PC's own address (198.18.0.2), which answers
        run = RunCommand("cd " + Quote(work.Path()) + " && " +
                         CTestNet::Exec(Quote(BOXDECK_CLI) + " --password sesam scan 198.18.0.1") + " 2>&1");
    }
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"  1 -------> 198.18.0.11, ", "  2 -------> 198.18.0.12, ", "  3 -------> 198.18.0.13, ",
                             " Total available IPs : 4", " Receiver Found : 3"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_EQ(run.output.find("198.18.0.2, "), std::string::npos) << "the PC is no receiver\n" << run.output;
}

}  // namespace
}  // namespace boxdeck::e2e
