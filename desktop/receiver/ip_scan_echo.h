#pragma once
// ICMP echo (RFC 792) as the sweep uses it: one 8-byte request without payload, and the
// test that tells our reply from every other ICMP packet a socket may see.
#include <array>
#include <cstdint>
#include <span>

namespace boxdeck {

// What identifies the reply we wait for. Identifier and sequence are the two bytes as
// they lie in the packet (copied, not converted); the address is in network byte order.
struct EchoIdentity {
    std::uint32_t address = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
};

// The Internet checksum (RFC 1071).
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// Type 8, code 0, checksum, identifier, sequence.
std::array<std::uint8_t, 8> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence);

// True only for an echo reply from expected.address that carries our identifier and
// sequence. A raw socket delivers the IP header first (withIpHeader); the kernel's
// unprivileged ICMP socket delivers the ICMP message alone.
bool IsOurEchoReply(std::span<const std::uint8_t> packet, bool withIpHeader, std::uint32_t from,
                    const EchoIdentity& expected);

}  // namespace boxdeck
