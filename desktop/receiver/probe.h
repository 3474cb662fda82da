#pragma once
// Is a receiver present on the local network segment? An ARP request tells within about
// a second, long before a connection attempt would give up.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/message_pump.h"

namespace boxdeck {

// What the probe asks of the system; kept apart so that its decisions can be tested.
// Addresses are IPv4 in network byte order.
class IProbePlatform {
public:
    enum class Answer { Present, Silent, NoRights };

    virtual ~IProbePlatform() = default;
    // True when the address belongs to this host (loopback network included).
    virtual bool IsOwnAddress(std::uint32_t address) = 0;
    // ARP requests on the interface that routes to the address, for about a second.
    // NoRights when the program may not send raw packets.
    virtual Answer AskArp(std::uint32_t address, std::string& hardwareAddress, IMessagePump& pump) = 0;
    // A datagram to the address makes the kernel resolve it; then its neighbour table
    // is read until the address shows up complete or about a second has passed.
    virtual Answer AskNeighbourTable(std::uint32_t address, std::string& hardwareAddress,
                                     IMessagePump& pump) = 0;
};

// The platform of this machine (ARP over a packet socket, /proc neighbour table).
IProbePlatform& SystemProbePlatform();

// 0 when the address answered, -1 otherwise (also for a text that is no IPv4 address).
// outText receives the hardware address of the answer ("aa:bb:cc:dd:ee:ff") when one is
// known, and is emptied otherwise. Pumps at least every 50 ms while it waits.
int ProbeReceiver(std::string_view addressText, std::string& outText, IMessagePump& pump,
                  IProbePlatform& platform = SystemProbePlatform());
int ProbeReceiver(std::string_view addressText, IMessagePump& pump);

// The probe as flows hold it, so that tests can stand in for the network.
using ReachabilityProbe =
    std::function<int(std::string_view addressText, std::string& outText, IMessagePump& pump)>;

// --- wire helpers -------------------------------------------------------------------

// An ARP request (Ethernet, IPv4; 28 bytes, without the link header) asking who has
// `target`, sent from `senderMac`/`senderIp`.
std::array<std::uint8_t, 28> BuildArpRequest(const std::array<std::uint8_t, 6>& senderMac,
                                             std::uint32_t senderIp, std::uint32_t target);
// True when `packet` is an ARP reply (or announcement) by `target`; its hardware address
// goes to `hardwareAddress`.
bool IsArpAnswerFrom(std::span<const std::uint8_t> packet, std::uint32_t target,
                     std::string& hardwareAddress);
// Looks the address up in the text of /proc/net/arp: its hardware address when the entry
// is complete, nothing when it is missing or unresolved.
std::optional<std::string> FindCompleteNeighbour(std::string_view procNetArp, std::uint32_t address);

std::string FormatHardwareAddress(std::span<const std::uint8_t> bytes);

}  // namespace boxdeck
