/*
 * Tests the receiver scan over one /24. PlanSweepBatches splits an octet range into batches,
 * SweepRange runs the echo probes batch by batch on threads, and ScanForReceivers adds a second
 * per-host probe and reports the result. CFakeEchoNet stands in for the network: its factory hands
 * out probes that sleep, record when they ran under a mutex, and answer with a preset address, so
 * order and overlap can be asserted. The echo-reply tests build ICMP messages by hand, with or
 * without an IPv4 header, and check which of them IsOurEchoReply accepts.
 */
#include "receiver/ip_scan.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "app/recording_operator.h"
#include "receiver/ip_scan_echo.h"

namespace boxdeck {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;

// inet_pton leaves the address in network byte order, which is the form the sweep passes to the
// probe factory.
std::uint32_t Ip(const char* text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

int LastOctet(std::uint32_t address) { return static_cast<int>(ntohl(address) & 0xff); }

// Echo probes without a network: each octet answers with the address the test gives it,
// after an optional delay; what ran when is recorded.
class CFakeEchoNet {
public:
    // One probe's octet and the times it started and finished, used to check whether batches
    // overlap.
    struct Run {
        int octet;
        Clock::time_point start, end;
    };

    std::map<int, std::uint32_t> answers;  // octet -> replying address
    std::chrono::milliseconds delay{0};
    // The default of -1 matches no octet, so every probe is created.
    int refuseOctet = -1;                  // the factory fails for this octet

    // The lambda captures this, so the fake must outlive the sweep. For refuseOctet it fills in
    // the failure caption and text and returns no probe, which looks like a socket that cannot be
    // opened.
    EchoProbeFactory Factory()
    {
        return [this](std::uint32_t destination, SocketFailure& failure) -> std::unique_ptr<IEchoProbe> {
            const int octet = LastOctet(destination);
            if (octet == refuseOctet) {
                failure = {"socket()", "Operation not permitted"};
                return nullptr;
            }
            return std::make_unique<Probe>(*this, octet);
        };
    }

    // Returns a copy taken under the lock, because probes append from the sweep's threads.
    std::vector<Run> Runs()
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }

private:
    struct Probe final : IEchoProbe {
        Probe(CFakeEchoNet& net, int octet) : net(net), octet(octet) {}
        // The sleep runs outside the lock so that probes of one batch can overlap. An octet with
        // no entry in answers returns 0, meaning no reply.
        std::uint32_t Run() override
        {
            const auto start = Clock::now();
            std::this_thread::sleep_for(net.delay);
            std::lock_guard lock(net.m_mutex);
            net.m_runs.push_back({octet, start, Clock::now()});
            const auto answer = net.answers.find(octet);
            return answer == net.answers.end() ? 0 : answer->second;
        }
        CFakeEchoNet& net;
        int octet;
    };

    // Guards m_runs and the reads of answers made from probe threads.
    std::mutex m_mutex;
    std::vector<Run> m_runs;
};

struct BatchCase {
    int first, last;
    std::vector<std::tuple<int, int, std::string>> batches;
};

TEST(SweepBatches, EndAt99_198_254AndNameTheFirstOctet)
{
    // Batches end at 99, 198 and 254, and the first batch starts at the first octet. The log line
    // keeps the batch's nominal end, e.g. (1~99) for 1..50 and (199~254) for a range ending at
    // 210, while "to" is cut back to the last octet.
    const std::vector<BatchCase> cases = {
        {1, 254, {{1, 99, "IP scanning (1~99)"}, {100, 198, "IP scanning (100~198)"}, {199, 254, "IP scanning (199~254)"}}},
        {150, 254, {{150, 198, "IP scanning (150~198)"}, {199, 254, "IP scanning (199~254)"}}},
        {220, 254, {{220, 254, "IP scanning (220~254)"}}},
        {99, 254, {{99, 99, "IP scanning (99~99)"}, {100, 198, "IP scanning (100~198)"}, {199, 254, "IP scanning (199~254)"}}},
        {100, 254, {{100, 198, "IP scanning (100~198)"}, {199, 254, "IP scanning (199~254)"}}},
        {1, 50, {{1, 50, "IP scanning (1~99)"}}},  // no batch goes past the last octet
        {7, 7, {{7, 7, "IP scanning (7~99)"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::tuple<int, int, std::string>> got;
        for (const auto& batch : PlanSweepBatches(c.first, c.last))
            got.emplace_back(batch.from, batch.to, batch.logLine);
        EXPECT_EQ(got, c.batches) << "first " << c.first << ", last " << c.last;
    }
}

TEST(SweepRange, RunsEachBatchWhole_ThreadsOverlapWithinABatchOnly)
{
    CRecordingOperator op;
    CFakeEchoNet net;
    // With 150 ms per probe, probes that ran one after another would take much longer than probes
    // that run together.
    net.delay = std::chrono::milliseconds(150);
    net.answers = {{160, Ip("10.1.2.160")}, {230, Ip("10.1.2.230")}};
    std::vector<std::uint8_t> found;

    // 190..210 gives two batches: 190~198 with 9 probes and 199~210 with 12, 21 in all. That count
    // is also the transfer total.
    EXPECT_EQ(SweepRange(op, 10, 1, 2, 190, 210, found, net.Factory()), 0);  // both answers lie outside 190..210

    EXPECT_THAT(op.LogLines(), ElementsAre(">10.1.2.190 - 10.1.2.210", "----------------------------------------",
                                           "IP Scanning ...", "IP scanning (190~198)", "IP scanning (199~254)"));
    EXPECT_EQ(op.TransferTotal(), 21);
    EXPECT_EQ(op.ProgressPosition(), 100);
    const auto runs = net.Runs();
    ASSERT_EQ(runs.size(), 21u);
    // Every run of the first batch must end before any run of the second starts.
    auto lastEndOfFirstBatch = Clock::time_point::min();
    auto firstStartOfSecondBatch = Clock::time_point::max();
    for (const auto& run : runs) {
        if (run.octet <= 198)
            lastEndOfFirstBatch = std::max(lastEndOfFirstBatch, run.end);
        else
            firstStartOfSecondBatch = std::min(firstStartOfSecondBatch, run.start);
    }
    EXPECT_LT(lastEndOfFirstBatch, firstStartOfSecondBatch) << "a batch started before the previous one ended";
    // 20 ms apart and 150 ms each: several probes of a batch run at the same time
    EXPECT_LT(runs[0].start + std::chrono::milliseconds(100), runs[0].end);
    EXPECT_GT(op.pumpCount, 21 + 2 * 3) << "the window is pumped while a batch is awaited";
}

TEST(SweepRange, StoresHostsInOrderSkippingOnlyARepeatOfThePreviousOne)
{
    CRecordingOperator op;
    CFakeEchoNet net;
    // Octets 1 and 2 both answer a, so a is stored once. 3 answers b, 4 and 6 give no answer, and
    // 5 answers a again. Because a is not a repeat of b, it is stored a second time.
    const std::uint32_t a = Ip("10.1.2.40"), b = Ip("10.1.2.41");
    net.answers = {{1, a}, {2, a}, {3, b}, {5, a}};
    std::vector<std::uint8_t> found;

    EXPECT_EQ(SweepRange(op, 10, 1, 2, 1, 6, found, net.Factory()), 3);
    // found holds the last octet of the replying address, not of the probed one.
    EXPECT_THAT(found, ElementsAre(40, 41, 40));
}

TEST(SweepRange, WithoutASocketTellsTheOperatorAndProbesNothing)
{
    CRecordingOperator op;
    CFakeEchoNet net;
    // Octets 1 and 2 could get probes, yet none runs, so the factory failure for 3 stops the sweep
    // before any probe starts.
    net.refuseOctet = 3;
    std::vector<std::uint8_t> found;

    EXPECT_EQ(SweepRange(op, 10, 1, 2, 1, 6, found, net.Factory()), -1);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].caption, "socket()");
    EXPECT_EQ(op.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(net.Runs().empty());
    EXPECT_TRUE(found.empty());
}

// The second probe records each address it is given. For octets listed in silentToArp it returns
// -1. Otherwise it writes a made-up hardware-address string, e.g. "02:00:00:00:00:3" for octet 3,
// and returns 0.
struct ScanFixture : ::testing::Test {
    CRecordingOperator op;
    DeskState desk;
    CFakeEchoNet net;
    std::vector<std::string> probed;
    std::vector<int> silentToArp;

    ScanProbes Probes()
    {
        // The echo probe factory comes first, then the per-host probe. isOwnAddress is set
        // separately where a test needs it.
        return {net.Factory(), [this](std::string_view address, std::string& outText, IMessagePump&) {
                    probed.emplace_back(address);
                    const int octet = LastOctet(Ip(std::string(address).c_str()));
                    if (std::find(silentToArp.begin(), silentToArp.end(), octet) != silentToArp.end())
                        return -1;
                    outText = "02:00:00:00:00:" + std::to_string(octet);
                    return 0;
                }};
    }
};

TEST_F(ScanFixture, KeepsTheHostsThatAnswerTheProbeInOrderAndReports)
{
    // This list must be replaced by the new result, not added to.
    desk.foundReceivers = {{1, 1, 1, 1}};  // a previous scan's result
    // The answers are given out of order, but the probes follow the ascending sweep. 5 answers the
    // echo but not the second probe, so 3 hosts are available and 2 receivers are found.
    net.answers = {{9, Ip("10.1.2.9")}, {3, Ip("10.1.2.3")}, {5, Ip("10.1.2.5")}};
    silentToArp = {5};

    EXPECT_EQ(ScanForReceivers(op, desk, 10, 1, 2, 1, 10, Probes()), 0);

    EXPECT_THAT(probed, ElementsAre("10.1.2.3", "10.1.2.5", "10.1.2.9"));
    EXPECT_EQ(desk.foundReceivers, (std::vector<Ipv4Octets>{{10, 1, 2, 3}, {10, 1, 2, 9}}));
    const auto& log = op.LogLines();
    // The last seven log lines. Kept hosts are numbered from 1 and listed with the second probe's
    // text.
    const std::vector<std::string> tail(log.end() - 7, log.end());
    EXPECT_THAT(tail, ElementsAre("Wait ...", "--------------------------", "  1 -------> 10.1.2.3, 02:00:00:00:00:3",
                                  "  2 -------> 10.1.2.9, 02:00:00:00:00:9", "--------------------------",
                                  " Total available IPs : 3", " Receiver Found : 2"));
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, " Receiver Found : 2");
    EXPECT_EQ(op.messages[0].caption, "Info");
}

TEST_F(ScanFixture, ThePcsOwnAddressAnswersButIsNoReceiver)
{
    net.answers = {{2, Ip("10.1.2.2")}, {3, Ip("10.1.2.3")}};
    ScanProbes probes = Probes();
    probes.isOwnAddress = [](std::uint32_t address) { return address == Ip("10.1.2.2"); };

    EXPECT_EQ(ScanForReceivers(op, desk, 10, 1, 2, 1, 10, probes), 0);

    EXPECT_EQ(desk.foundReceivers, (std::vector<Ipv4Octets>{{10, 1, 2, 3}}));
    EXPECT_THAT(probed, ElementsAre("10.1.2.3")) << "the PC itself is not probed";
    EXPECT_THAT(op.LogLines(), ::testing::Contains(" Total available IPs : 2"));
    EXPECT_EQ(op.messages.back().text, " Receiver Found : 1");
}

TEST_F(ScanFixture, NoAnswerReportsZeroTwiceWithoutAClosingRule)
{
    // With no answers in 250..254, the count appears in the log and in the info message, and no
    // second dashed rule follows it.
    EXPECT_EQ(ScanForReceivers(op, desk, 10, 1, 2, 250, 254, Probes()), 0);

    const auto& log = op.LogLines();
    EXPECT_THAT(std::vector<std::string>(log.end() - 4, log.end()),
                ElementsAre("Wait ...", "--------------------------", " Total available IPs : 0", " Receiver Found : 0"));
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, " Receiver Found : 0");
    EXPECT_TRUE(desk.foundReceivers.empty());
}

TEST_F(ScanFixture, FirstAboveLastSweepsOnlyTheLastAddress)
{
    net.answers = {{7, Ip("10.1.2.7")}};

    // With first 200 above last 7, only octet 7 is swept. Its batch line still shows the nominal
    // end 99, at index 3 after the range, the rule and "IP Scanning ...".
    EXPECT_EQ(ScanForReceivers(op, desk, 10, 1, 2, 200, 7, Probes()), 0);

    EXPECT_EQ(op.LogLines()[0], ">10.1.2.7 - 10.1.2.7");
    EXPECT_EQ(op.LogLines()[3], "IP scanning (7~99)");
    ASSERT_EQ(net.Runs().size(), 1u);
    EXPECT_EQ(net.Runs()[0].octet, 7);
    EXPECT_EQ(desk.foundReceivers, (std::vector<Ipv4Octets>{{10, 1, 2, 7}}));
}

TEST_F(ScanFixture, ASweepThatCannotRunEndsTheScanWithAnEmptyList)
{
    desk.foundReceivers = {{10, 1, 2, 3}};
    // The factory fails for the first octet, so the sweep returns -1 before any second probe runs.
    net.refuseOctet = 1;

    EXPECT_EQ(ScanForReceivers(op, desk, 10, 1, 2, 1, 4, Probes()), -1);

    EXPECT_TRUE(desk.foundReceivers.empty()) << "a stale list would send the update to old receivers";
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].caption, "socket()");
    EXPECT_TRUE(probed.empty());
}

// --- the echo reply test --------------------------------------------------------------

std::vector<std::uint8_t> IcmpMessage(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence,
                                      std::vector<std::uint8_t> payload = {})
{
    // An 8-byte ICMP header: type, code 0, a zeroed checksum, then identifier and sequence copied
    // in memory order with no byte-order change.
    std::vector<std::uint8_t> message{type, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&message[4], &identifier, 2);
    std::memcpy(&message[6], &sequence, 2);
    message.insert(message.end(), payload.begin(), payload.end());
    // The checksum is computed with its field at zero and stored high byte first. InternetChecksum
    // over the finished message then gives 0.
    const std::uint16_t checksum = InternetChecksum(message);
    message[2] = static_cast<std::uint8_t>(checksum >> 8);
    message[3] = static_cast<std::uint8_t>(checksum);
    return message;
}

std::vector<std::uint8_t> WithIpHeader(std::uint32_t source, std::vector<std::uint8_t> icmp, int optionWords = 0)
{
    // A minimal IPv4 header. The first byte is version 4 plus the header length in 32-bit words,
    // e.g. 0x47 and 28 bytes for 2 option words. TTL is at byte 8, protocol at byte 9 and the
    // source at bytes 12 to 15. All other fields stay zero.
    std::vector<std::uint8_t> packet(20 + 4 * optionWords, 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | (5 + optionWords));
    packet[8] = 64;
    packet[9] = 1;  // ICMP
    std::memcpy(&packet[12], &source, 4);
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

TEST(EchoReply, OnlyOurReplyFromTheProbedAddressCounts)
{
    const std::uint32_t probed = Ip("198.18.0.7"), other = Ip("198.18.0.8"), us = Ip("198.18.0.1");
    const std::uint16_t id = 0x1234, seq = 0;
    const EchoIdentity expected{probed, id, seq};
    const auto ourRequest = BuildEchoRequest(id, seq);
    // A type 3 message whose quoted data holds our request with our identifier. It must still not
    // count, because its own identifier and sequence fields are zero.
    const auto unreachable = IcmpMessage(3, 0, 0, WithIpHeader(us, {ourRequest.begin(), ourRequest.end()}));
    const auto reply = IcmpMessage(0, id, seq);
    auto corrupted = reply;
    // Flipping one bit of the stored checksum makes the sum fail.
    corrupted[2] ^= 0x40;  // checksum no longer matches

    struct Case {
        const char* what;
        std::vector<std::uint8_t> packet;
        bool withIpHeader;
        std::uint32_t from;
        bool counts;
    };
    // withIpHeader tells whether the packet starts with an IPv4 header. Only type 0 with the
    // expected identifier and sequence, a valid checksum and the probed sender counts. Type 8 (our
    // own request), type 3, fewer than 8 ICMP bytes and a bare header are all rejected.
    const std::vector<Case> cases = {
        {"echo reply, raw socket", WithIpHeader(probed, IcmpMessage(0, id, seq)), true, probed, true},
        {"echo reply, kernel ICMP socket", IcmpMessage(0, id, seq), false, probed, true},
        {"echo reply after IP options", WithIpHeader(probed, IcmpMessage(0, id, seq), 2), true, probed, true},
        {"echo reply with payload", IcmpMessage(0, id, seq, {1, 2, 3}), false, probed, true},
        {"wrong identifier", IcmpMessage(0, 0x4321, seq), false, probed, false},
        {"wrong sequence", IcmpMessage(0, id, 1), false, probed, false},
        {"another host's reply", WithIpHeader(other, IcmpMessage(0, id, seq)), true, other, false},
        {"unreachable quoting our request", WithIpHeader(probed, unreachable), true, probed, false},
        {"our own request looped back", WithIpHeader(probed, {ourRequest.begin(), ourRequest.end()}), true, probed, false},
        {"bad checksum", corrupted, false, probed, false},
        {"truncated", std::vector<std::uint8_t>(reply.begin(), reply.begin() + 6), false, probed, false},
        {"header only", WithIpHeader(probed, {}), true, probed, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOurEchoReply(c.packet, c.withIpHeader, c.from, expected), c.counts) << c.what;
}

TEST(EchoReply, RequestCarriesTheRfc1071Checksum)
{
    // RFC 1071's worked example: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2.
    const std::vector<std::uint8_t> example{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // 0x220d is the one's complement of the sum 0xddf2.
    EXPECT_EQ(InternetChecksum(example), 0x220d);

    const auto request = BuildEchoRequest(0xbeef, 0);
    // Type 8 is an echo request, with code 0.
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(InternetChecksum(request), 0) << "a valid message sums to all ones";
}

}  // namespace
}  // namespace boxdeck
