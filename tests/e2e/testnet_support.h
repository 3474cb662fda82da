#pragma once
// A test network (sim/testnet) brought up for one test and always taken down again, with
// a name prefix of the test's own so that networks of other tests never collide.
#include <string>

#include "e2e_support.h"

namespace boxdeck::e2e {

using boxsim::nettest::CommandResult;
using boxsim::nettest::Quote;
using boxsim::nettest::RunCommand;

class CTestNet {
public:
    CTestNet(std::string prefix, const std::string& arguments) : m_prefix(std::move(prefix))
    {
        m_up = Run("up " + arguments);
    }
    ~CTestNet() { Run("down"); }
    CTestNet(const CTestNet&) = delete;
    CTestNet& operator=(const CTestNet&) = delete;

    const CommandResult& Up() const { return m_up; }
    // Receiver i (from 1): its address, its root file system and what it did.
    static std::string Address(int receiver) { return "198.18.0." + std::to_string(10 + receiver); }
    std::string Root(int receiver) const
    {
        return "/tmp/boxdeck-testnet-" + m_prefix + "/rx" + std::to_string(receiver) + "/root";
    }
    // every command line and FTP command the receiver took
    std::string Journal(int receiver) const
    {
        return ReadFile("/tmp/boxdeck-testnet-" + m_prefix + "/rx" + std::to_string(receiver) + "/journal");
    }
    std::string EventsFile(int receiver) const { return Root(receiver) + "/.boxsim/events"; }
    std::string Events(int receiver) const { return ReadFile(EventsFile(receiver)); }
    // A shell command line run in the PC's namespace.
    std::string Exec(const std::string& command) const { return "ip netns exec " + m_prefix + "-pc " + command; }

private:
    CommandResult Run(const std::string& arguments) const
    {
        return RunCommand("BOXDECK_TESTNET=" + m_prefix + " BOXSIM=" + Quote(BOXSIM_BINARY) + " " +
                          Quote(BOXDECK_TESTNET_SCRIPT) + " " + arguments + " 2>&1");
    }
    std::string m_prefix;
    CommandResult m_up;
};

}  // namespace boxdeck::e2e
