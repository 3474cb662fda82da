/*
 * Decides whether an IPv4 receiver is on the local segment. ProbeReceiver parses the text and
 * counts this host's own addresses as present. Otherwise it asks the platform by raw ARP and, only
 * when raw packets are not allowed, through the kernel's neighbour table. The helpers build and
 * check 28-byte ARP bodies, with IPv4 addresses kept in network byte order, and read the text of
 * /proc/net/arp.
 */
#include "receiver/probe.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace boxdeck {

namespace {

constexpr std::uint16_t kArpHardwareEthernet = 1;
constexpr std::uint16_t kArpProtocolIpv4 = 0x0800;
constexpr std::uint16_t kArpRequest = 1;
constexpr std::uint16_t kArpReply = 2;
constexpr unsigned kArpFlagComplete = 0x2;

// Big-endian, the wire order of ARP fields: 0x0800 becomes bytes 08 00.
void PutU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

std::uint16_t GetU16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

}  // namespace

int ProbeReceiver(std::string_view addressText, std::string& outText, IMessagePump& pump,
                  IProbePlatform& platform)
{
    outText.clear();
    in_addr address{};
    if (inet_pton(AF_INET, std::string(addressText).c_str(), &address) != 1)
        return -1;
    if (platform.IsOwnAddress(address.s_addr))
        return 0;
    auto answer = platform.AskArp(address.s_addr, outText, pump);
    // Only a lack of rights falls back to the neighbour table; a Silent ARP answer is final.
    if (answer == IProbePlatform::Answer::NoRights)
        answer = platform.AskNeighbourTable(address.s_addr, outText, pump);
    if (answer == IProbePlatform::Answer::Present)
        return 0;
    // The platform may have written a partial answer into outText; on -1 it must be empty.
    outText.clear();
    return -1;
}

int ProbeReceiver(std::string_view addressText, IMessagePump& pump)
{
    std::string unused;
    return ProbeReceiver(addressText, unused, pump);
}

std::array<std::uint8_t, 28> BuildArpRequest(const std::array<std::uint8_t, 6>& senderMac,
                                             std::uint32_t senderIp, std::uint32_t target)
{
    std::array<std::uint8_t, 28> packet{};
    PutU16(&packet[0], kArpHardwareEthernet);
    PutU16(&packet[2], kArpProtocolIpv4);
    packet[4] = 6;
    packet[5] = 4;
    PutU16(&packet[6], kArpRequest);
    std::memcpy(&packet[8], senderMac.data(), 6);
    // Copied byte for byte, so senderIp and target must already be in network byte order.
    std::memcpy(&packet[14], &senderIp, 4);
    // target hardware address stays zero: that is what we ask for
    std::memcpy(&packet[24], &target, 4);
    return packet;
}

bool IsArpAnswerFrom(std::span<const std::uint8_t> packet, std::uint32_t target,
                     std::string& hardwareAddress)
{
    if (packet.size() < 28)
        return false;
    if (GetU16(&packet[0]) != kArpHardwareEthernet || GetU16(&packet[2]) != kArpProtocolIpv4 ||
        packet[4] != 6 || packet[5] != 4)
        return false;
    // The sender protocol address (bytes 14 to 17) must be the probed one; the reported hardware
    // address is the sender's, bytes 8 to 13.
    std::uint32_t sender = 0;
    std::memcpy(&sender, &packet[14], 4);
    if (sender != target)
        return false;
    // A reply answers us; a request the address sends about itself (an announcement)
    // shows it is there just as well.
    const std::uint16_t operation = GetU16(&packet[6]);
    std::uint32_t asked = 0;
    std::memcpy(&asked, &packet[24], 4);
    if (operation != kArpReply && !(operation == kArpRequest && asked == target))
        return false;
    hardwareAddress = FormatHardwareAddress(packet.subspan(8, 6));
    return true;
}

std::optional<std::string> FindCompleteNeighbour(std::string_view procNetArp, std::uint32_t address)
{
    char wanted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, wanted, sizeof wanted);
    std::istringstream lines{std::string(procNetArp)};
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        // "IP address  HW type  Flags  HW address  Mask  Device"
        std::istringstream fields(line);
        std::string ip, type, flags, hardware;
        if (!(fields >> ip >> type >> flags >> hardware) || ip != wanted)
            continue;
        // Flags is hex text such as 0x2, and base 16 accepts its prefix; an entry with 0x0 is
        // still resolving, so the search goes on.
        if (std::strtoul(flags.c_str(), nullptr, 16) & kArpFlagComplete)
            return hardware;
    }
    return std::nullopt;
}

std::string FormatHardwareAddress(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char part[4];
        // No colon before the first byte: {0xaa, 0x0b} gives "aa:0b"; part holds ":xx" plus its
        // terminator.
        std::snprintf(part, sizeof part, i ? ":%02x" : "%02x", bytes[i]);
        text += part;
    }
    return text;
}

}  // namespace boxdeck
