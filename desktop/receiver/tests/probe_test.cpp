/*
 * This tests the probe through a fake platform that records which questions it was asked. It also
 * tests the parsing and building of ARP packets, and the parsing of a neighbour table in
 * /proc/net/arp layout. Addresses are passed as network-byte-order words made by Ip. The one test
 * without a fake, AddressesOfThisHostArePresentAtOnce, checks only how fast local addresses are
 * reported present.
 */
#include "receiver/probe.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace boxdeck {
namespace {

// The result is in network byte order, as inet_pton leaves it. Text that cannot be parsed leaves
// it 0.
std::uint32_t Ip(const char* text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// Each Ask method fills in a hardware address even when its answer is not Present. So the expected
// empty outText shows that ProbeReceiver copies an address only for a Present answer.
class CFakePlatform final : public IProbePlatform {
public:
    bool own = false;
    Answer arp = Answer::Silent;
    Answer neighbour = Answer::Silent;
    std::vector<std::string> asked;

    bool IsOwnAddress(std::uint32_t) override
    {
        asked.push_back("own");
        return own;
    }
    Answer AskArp(std::uint32_t, std::string& hardware, IMessagePump&) override
    {
        asked.push_back("arp");
        hardware = "02:00:00:00:00:01";
        return arp;
    }
    Answer AskNeighbourTable(std::uint32_t, std::string& hardware, IMessagePump&) override
    {
        asked.push_back("neighbour");
        hardware = "02:00:00:00:00:02";
        return neighbour;
    }
};

TEST(ProbeReceiver, AsksArpAndFallsBackToTheNeighbourTableOnlyWithoutRights)
{
    using A = IProbePlatform::Answer;
    struct Case {
        const char* what;
        std::string address;
        bool own;
        A arp, neighbour;
        int result;
        std::string outText;
        std::vector<std::string> asked;
    };
    // "silent to ARP" never reaches the neighbour table, even though it would answer: the fallback
    // is only for NoRights. "not an address" fails before any question is asked, and "own address"
    // is present with no hardware address.
    const std::vector<Case> cases = {
        {"own address", "198.18.0.1", true, A::Silent, A::Silent, 0, "", {"own"}},
        {"answers ARP", "198.18.0.7", false, A::Present, A::Silent, 0, "02:00:00:00:00:01", {"own", "arp"}},
        {"silent to ARP", "198.18.0.7", false, A::Silent, A::Present, -1, "", {"own", "arp"}},
        {"no rights, known neighbour", "198.18.0.7", false, A::NoRights, A::Present, 0, "02:00:00:00:00:02",
         {"own", "arp", "neighbour"}},
        {"no rights, unknown", "198.18.0.7", false, A::NoRights, A::Silent, -1, "", {"own", "arp", "neighbour"}},
        {"not an address", "198.18.0", false, A::Present, A::Present, -1, "", {}},
    };
    for (const auto& c : cases) {
        CFakePlatform platform;
        platform.own = c.own;
        platform.arp = c.arp;
        platform.neighbour = c.neighbour;
        CNoPump pump;
        // Starting with text in it shows that the output is overwritten in every case, including
        // failures.
        std::string outText = "left over";
        EXPECT_EQ(ProbeReceiver(c.address, outText, pump, platform), c.result) << c.what;
        EXPECT_EQ(outText, c.outText) << c.what;
        EXPECT_EQ(platform.asked, c.asked) << c.what;
    }
}

TEST(ProbeReceiver, AddressesOfThisHostArePresentAtOnce)
{
    CNoPump pump;
    for (const char* address : {"127.0.0.1", "127.0.0.77"}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ProbeReceiver(address, pump), 0) << address;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << address;
    }
}

// Bytes 6 and 7 hold the big-endian operation, so setting byte 7 makes a request (1) or a reply
// (2). Everything else keeps the layout checked in RequestLayout.
std::array<std::uint8_t, 28> ArpPacket(std::uint16_t operation, const char* sender, const char* target)
{
    auto packet = BuildArpRequest({2, 0, 0, 0, 0, 9}, Ip(sender), Ip(target));
    packet[7] = static_cast<std::uint8_t>(operation);
    return packet;
}

// An answer counts only when the probed address is the sender, and either the packet is a reply or
// the packet targets that address itself. The hardware address is the sender's, taken from bytes 8
// to 13.
TEST(ArpAnswer, OnlyTheProbedAddressSpeakingForItselfCounts)
{
    const std::uint32_t probed = Ip("198.18.0.7");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packet;
        bool counts;
    };
    auto bytes = [](const auto& packet) { return std::vector<std::uint8_t>(packet.begin(), packet.end()); };
    auto ipv6 = bytes(ArpPacket(2, "198.18.0.7", "198.18.0.1"));
    // Bytes 2 and 3 are the protocol type. 0x0800 is replaced with the IPv6 type 0x86dd.
    ipv6[2] = 0x86;
    ipv6[3] = 0xdd;
    const auto reply = bytes(ArpPacket(2, "198.18.0.7", "198.18.0.1"));
    const std::vector<Case> cases = {
        {"reply from the probed address", reply, true},
        {"reply from another host", bytes(ArpPacket(2, "198.18.0.8", "198.18.0.1")), false},
        {"our own request for it", bytes(ArpPacket(1, "198.18.0.1", "198.18.0.7")), false},
        {"its announcement", bytes(ArpPacket(1, "198.18.0.7", "198.18.0.7")), true},
        {"its request for another host", bytes(ArpPacket(1, "198.18.0.7", "198.18.0.1")), false},
        {"not IPv4", ipv6, false},
        {"truncated", std::vector<std::uint8_t>(reply.begin(), reply.begin() + 20), false},
    };
    for (const auto& c : cases) {
        std::string hardware;
        EXPECT_EQ(IsArpAnswerFrom(c.packet, probed, hardware), c.counts) << c.what;
        if (c.counts) {
            EXPECT_EQ(hardware, "02:00:00:00:00:09") << c.what;
        }
    }
}

TEST(ArpAnswer, RequestLayout)
{
    const auto request = BuildArpRequest({2, 0, 0, 0, 0, 9}, Ip("198.18.0.1"), Ip("198.18.0.7"));
    const std::array<std::uint8_t, 28> expected = {0, 1, 8, 0, 6, 4, 0, 1,           // Ethernet, IPv4, request
                                                   2, 0, 0, 0, 0, 9, 198, 18, 0, 1,  // sender
                                                   0, 0, 0, 0, 0, 0, 198, 18, 0, 7}; // target
    EXPECT_EQ(request, expected);
}

TEST(NeighbourTable, OnlyACompleteEntryOfExactlyThatAddressCounts)
{
    const std::string table =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "198.18.0.70      0x1         0x2         02:00:00:00:00:70     *        veth0\n"
        "198.18.0.8       0x1         0x0         00:00:00:00:00:00     *        veth0\n"
        "198.18.0.9       0x1         0x6         02:00:00:00:00:09     *        veth0\n";
    EXPECT_EQ(FindCompleteNeighbour(table, Ip("198.18.0.9")), "02:00:00:00:00:09");
    EXPECT_EQ(FindCompleteNeighbour(table, Ip("198.18.0.8")), std::nullopt) << "unresolved";
    EXPECT_EQ(FindCompleteNeighbour(table, Ip("198.18.0.7")), std::nullopt) << "prefix of another entry";
    EXPECT_EQ(FindCompleteNeighbour("", Ip("198.18.0.9")), std::nullopt);
}

}  // namespace
}  // namespace boxdeck
