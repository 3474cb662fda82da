// The test network: receivers in their own namespaces answer ARP and ICMP from the PC
// namespace, nothing touches the host's network, and "down" leaves nothing behind.
// Runs under a name prefix of its own so a network started by hand, or by another test,
// is left alone.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/credentials.h"
#include "net_test_util.h"

namespace fs = std::filesystem;
using namespace boxsim::nettest;

namespace {

const std::string kPrefix = OwnPrefix("bxt");
const fs::path kState = "/tmp/boxdeck-testnet-" + kPrefix;

std::string Boxsim()
{
#ifdef BOXSIM_BINARY
    if (access(BOXSIM_BINARY, X_OK) == 0)
        return BOXSIM_BINARY;
#endif
    return "";
}

CommandResult Testnet(const std::string& arguments)
{
    return RunCommand("BOXDECK_TESTNET=" + kPrefix + " BOXSIM=" + Quote(Boxsim()) + " " +
                      std::string(BOXSIM_SOURCE_DIR) + "/testnet " + arguments);
}

CommandResult InNamespace(const std::string& ns, const std::string& command)
{
    return RunCommand("ip netns exec " + kPrefix + "-" + ns + " " + command);
}

std::string Mac(const std::string& ns)
{
    const std::string link = InNamespace(ns, "ip -o link show eth0").output;
    const auto at = link.find("link/ether ");
    return at == std::string::npos ? "" : link.substr(at + 11, 17);
}

class TestNetwork : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(geteuid(), 0u) << "network namespaces need root"; }
    void TearDown() override { Testnet("down"); }
};

TEST_F(TestNetwork, ReceiversAnswerThePcUntilDown)
{
    // a network left over from an earlier run is cleared by the next "up"
    ASSERT_EQ(Testnet("up 2 --no-boxsim").status, 0);

    const std::string servers = Boxsim().empty() ? " --no-boxsim" : "";
    const CommandResult up = Testnet("up 3 --models 1,5,9 --passwords one,two,three" + servers);
    ASSERT_EQ(up.status, 0) << up.output;
    EXPECT_EQ(Lines(Testnet("list").output).size(), 4u) << "the PC and three receivers";

    for (int i = 1; i <= 3; ++i) {
        const std::string address = "198.18.0." + std::to_string(10 + i);
        const std::string rx = "rx" + std::to_string(i);
        EXPECT_EQ(InNamespace("pc", "busybox ping -c1 -W1 " + address).status, 0) << address;
        // the PC learned the receiver's own hardware address by ARP
        const std::string neighbour = InNamespace("pc", "ip neigh show " + address).output;
        EXPECT_NE(neighbour.find("lladdr " + Mac(rx)), std::string::npos) << neighbour;
        EXPECT_EQ(InNamespace(rx, "ip route show default").output, "") << "no way out of the test network";
    }
    EXPECT_EQ(InNamespace("pc", "ip route show default").output, "");
    EXPECT_EQ(RunCommand("ip -o addr show | grep -c 198.18.0.").output, "0\n") << "the host's network is untouched";

    // each receiver has its own root with its model and password
    const fs::path rx2 = kState / "rx2/root";
    EXPECT_EQ(ReadFile(rx2 / ".boxsim/dbox"), "Vendor: boxsim\nModel: 5\n");
    EXPECT_TRUE(boxsim::CheckRootPassword(rx2, "two"));
    EXPECT_FALSE(boxsim::CheckRootPassword(rx2, "one"));

    if (!Boxsim().empty()) {
        const CommandResult telnet = InNamespace("pc", "busybox nc -w 2 198.18.0.13 23 </dev/null");
        EXPECT_NE(telnet.output.find("login:"), std::string::npos) << telnet.output;
    }

    ASSERT_EQ(Testnet("down").status, 0);
    EXPECT_NE(InNamespace("pc", "busybox ping -c1 -W1 198.18.0.11").status, 0);
    EXPECT_EQ(RunCommand("ip netns list | grep -c '^" + kPrefix + "-'").output, "0\n");
    EXPECT_FALSE(fs::exists(kState));
}

TEST_F(TestNetwork, RefusesBadCounts)
{
    for (const char* count : {"0", "101", "x"})
        EXPECT_NE(Testnet(std::string("up ") + count + " --no-boxsim").status, 0) << count;
    EXPECT_EQ(RunCommand("ip netns list | grep -c '^" + kPrefix + "-'").output, "0\n");
}

}  // namespace
