// The probe and the scan on a real segment: a PC namespace with a bridge and three
// receiver namespaces behind it, in 198.18.0.0/24. The receivers are plain addresses:
// their kernels answer ARP and ICMP echo. The code under test runs on this thread after
// it joined the PC namespace; the probe threads it starts inherit that.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/recording_operator.h"
#include "receiver/ip_scan.h"
#include "receiver/probe.h"
#include "receiver/probe_fd.h"

namespace boxdeck {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The command runs through /bin/sh with all its output thrown away. The result is true only when
// it exits with status 0.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// This thread's effective capabilities without CAP_NET_RAW, restored on destruction.
class CWithoutRawRights {
public:
    // Version 3 of the header means two data words, that is 64 capability bits. Only the effective
    // bit is cleared; the permitted set stays, so the destructor can raise it again.
    CWithoutRawRights()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~CWithoutRawRights() { syscall(SYS_capset, &m_header, m_saved); }
    bool ok = false;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
};

class IpScanNet : public ::testing::Test {
protected:
    // These are the receivers' last octets, in ascending order. The expected scan results and log
    // lines follow this order.
    static constexpr int kReceivers[] = {5, 9, 14};

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        // The pid prefix keeps the names of namespaces from parallel runs apart. If SetUp was
        // skipped, the prefix stays empty and TearDown's commands simply fail.
        m_prefix = "bdscan" + std::to_string(getpid());
        ASSERT_TRUE(Shell("ip netns add " + Pc()));
        ASSERT_TRUE(Shell("ip -n " + Pc() + " link add br0 type bridge"));
        ASSERT_TRUE(Shell("ip -n " + Pc() + " addr add 198.18.0.1/24 dev br0"));
        ASSERT_TRUE(Shell("ip -n " + Pc() + " link set br0 up"));
        ASSERT_TRUE(Shell("ip -n " + Pc() + " link set lo up"));
        for (const int octet : kReceivers) {
            const std::string receiver = Receiver(octet), port = "r" + std::to_string(octet);
            ASSERT_TRUE(Shell("ip netns add " + receiver));
            // One end of each veth pair joins the PC's bridge as rN. The other end moves into the
            // receiver namespace as eth0.
            ASSERT_TRUE(Shell("ip -n " + Pc() + " link add " + port + " type veth peer name eth0 netns " + receiver));
            ASSERT_TRUE(Shell("ip -n " + Pc() + " link set " + port + " master br0 up"));
            ASSERT_TRUE(Shell("ip -n " + receiver + " addr add 198.18.0." + std::to_string(octet) + "/24 dev eth0"));
            ASSERT_TRUE(Shell("ip -n " + receiver + " link set eth0 up"));
            ASSERT_TRUE(Shell("ip -n " + receiver + " link set lo up"));
        }
        // the bridge forwards once its ports have settled
        ASSERT_TRUE(Shell("ip netns exec " + Pc() + " ping -c1 -W2 198.18.0.14") ||
                    Shell("ip netns exec " + Pc() + " ping -c1 -W2 198.18.0.14"));
        // setns changes only the calling thread. The thread's own namespace is kept open here so
        // TearDown can return to it.
        m_home = CUniqueFd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        // ip netns add leaves a bind mount under /run/netns, which can be opened as a namespace
        // handle.
        const CUniqueFd pc(open(("/run/netns/" + Pc()).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(m_home.Valid() && pc.Valid());
        ASSERT_EQ(setns(pc.Get(), CLONE_NEWNET), 0);
        m_inside = true;
    }

    // Each step ignores failure, so a partly built setup is still torn down.
    void TearDown() override
    {
        if (m_inside)
            setns(m_home.Get(), CLONE_NEWNET);
        for (const int octet : kReceivers)
            Shell("ip netns del " + Receiver(octet));
        Shell("ip netns del " + Pc());
    }

    // Writing to the sysctl while this thread is in the PC namespace sets which groups may open
    // ICMP datagram sockets there. "0 2147483647" admits every group. "1 0" has a minimum above
    // its maximum, so it admits none.
    void AllowPingGroups(const char* range)
    {
        std::ofstream("/proc/sys/net/ipv4/ping_group_range") << range;  // the PC namespace's own
    }

    std::string Pc() const { return m_prefix + "pc"; }
    std::string Receiver(int octet) const { return m_prefix + "r" + std::to_string(octet); }

    // The argument list differs from ThePcsOwnAddressAnswersButIsNoReceiver only in 2 against 1.
    // MatchesRegex must match the whole line. Of the last six lines, -6 and -4 are the first and
    // third receivers, -2 and -1 the totals; -5 and -3 are not checked.
    void ExpectTheThreeReceivers()
    {
        EXPECT_EQ(ScanForReceivers(op, desk, 198, 18, 0, 2, 20), 0);
        EXPECT_EQ(desk.foundReceivers, (std::vector<Ipv4Octets>{{198, 18, 0, 5}, {198, 18, 0, 9}, {198, 18, 0, 14}}));
        const auto& log = op.LogLines();
        ASSERT_GE(log.size(), 6u);
        const std::string mac = "([0-9a-f]{2}:){5}[0-9a-f]{2}";
        EXPECT_THAT(log[log.size() - 6], MatchesRegex("  1 -------> 198\\.18\\.0\\.5, " + mac));
        EXPECT_THAT(log[log.size() - 4], MatchesRegex("  3 -------> 198\\.18\\.0\\.14, " + mac));
        EXPECT_EQ(log[log.size() - 2], " Total available IPs : 3");
        EXPECT_EQ(log.back(), " Receiver Found : 3");
    }

    // op records log lines, message boxes and pump calls. desk collects what the scan found.
    CRecordingOperator op;
    DeskState desk;

private:
    std::string m_prefix;
    CUniqueFd m_home;
    bool m_inside = false;
};

TEST_F(IpScanNet, FindsTheThreeReceiversAmongSilentAddresses)
{
    ExpectTheThreeReceivers();
}

// Here the PC's own address answers too, which raises "available" to 4, while the receivers found
// stay at three.
TEST_F(IpScanNet, ThePcsOwnAddressAnswersButIsNoReceiver)
{
    // the PC is 198.18.0.1: it answers its own echo request, yet a fleet update must not
    // try to flash it
    EXPECT_EQ(ScanForReceivers(op, desk, 198, 18, 0, 1, 20), 0);
    EXPECT_EQ(desk.foundReceivers, (std::vector<Ipv4Octets>{{198, 18, 0, 5}, {198, 18, 0, 9}, {198, 18, 0, 14}}));
    EXPECT_THAT(op.LogLines(), ::testing::Contains(" Total available IPs : 4"));
    EXPECT_EQ(op.LogLines().back(), " Receiver Found : 3");
}

// Without CAP_NET_RAW but with every group allowed to use ICMP sockets, the scan still has to find
// the same three receivers with the same log.
TEST_F(IpScanNet, WithoutRawRightsTheKernelsIcmpSocketAndNeighbourTableServe)
{
    AllowPingGroups("0 2147483647");
    const CWithoutRawRights unprivileged;
    ASSERT_TRUE(unprivileged.ok);

    ExpectTheThreeReceivers();
}

TEST_F(IpScanNet, WithoutAnyIcmpSocketTheScanEndsAndSaysWhy)
{
    AllowPingGroups("1 0");
    const CWithoutRawRights unprivileged;
    ASSERT_TRUE(unprivileged.ok);
    // A stale entry is put in first, to show that a failed scan empties the list.
    desk.foundReceivers = {{198, 18, 0, 5}};

    EXPECT_EQ(ScanForReceivers(op, desk, 198, 18, 0, 2, 20), -1);
    EXPECT_TRUE(desk.foundReceivers.empty());
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].caption, "socket()");
    EXPECT_THAT(op.messages[0].text, HasSubstr("net.ipv4.ping_group_range may open (now \"1 0\""));
}

TEST_F(IpScanNet, ProbeAnswersForPresentAddressesOnly)
{
    struct Case {
        const char* address;
        int result;
    };
    const Case cases[] = {{"198.18.0.9", 0}, {"198.18.0.10", -1}, {"198.18.0.1", 0}, {"127.0.0.1", 0}};
    for (const bool raw : {true, false}) {
        // The optional lives only for one pass of the loop, so raw rights are dropped for the
        // second pass and restored after it.
        std::optional<CWithoutRawRights> unprivileged;
        if (!raw)
            unprivileged.emplace();
        for (const auto& c : cases) {
            std::string outText;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(ProbeReceiver(c.address, outText, op), c.result) << c.address << (raw ? " raw" : " unprivileged");
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << c.address;
        }
    }
    std::string outText;
    // This probe runs after the rights are restored. pumpCount adds up the pump calls of every
    // probe in this test.
    ASSERT_EQ(ProbeReceiver("198.18.0.14", outText, op), 0);
    EXPECT_THAT(outText, MatchesRegex("([0-9a-f]{2}:){5}[0-9a-f]{2}"));
    EXPECT_GT(op.pumpCount, 10) << "the window is served while the probe waits";
}

}  // namespace
}  // namespace boxdeck
