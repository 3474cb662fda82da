/*
 * Sends one ICMP echo request per address and waits up to 5 s for the matching reply. The factory
 * from IcmpEchoProbes opens and configures a socket on the window thread and hands it to a
 * CIcmpEchoProbe. Its Run sends the request built by BuildEchoRequest, then reads packets until
 * IsOurEchoReply accepts one or the time runs out. A raw socket delivers every ICMP packet with
 * its IP header, while the unprivileged socket delivers the bare message with the kernel's own
 * identifier, and Run adjusts what it expects to match.
 */
#include "receiver/ip_scan_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "receiver/ip_scan.h"
#include "receiver/probe_fd.h"

namespace boxdeck {

namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kProtocolIcmp = 1;
constexpr int kTimeoutMs = 5000;
constexpr std::size_t kLargestDatagram = 1500;

}  // namespace

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    // Sums 16-bit big-endian words, with an odd last byte taken as a high half over a zero low
    // half; the request 08 00 00 00 12 34 00 00 sums to 0x1A34.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t high = bytes[i];
        const std::uint32_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        sum += high << 8 | low;
    }
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    // 0x1A34 complements to 0xE5CB. Over a message that already carries its correct checksum the
    // folded sum is 0xFFFF, so the result is 0, which is what IsOurEchoReply tests for.
    return static_cast<std::uint16_t>(~sum);
}

std::array<std::uint8_t, 8> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence)
{
    // Code and checksum start at zero, since the checksum is computed with its own field zeroed.
    std::array<std::uint8_t, 8> packet{kEchoRequest, 0};
    std::memcpy(&packet[4], &identifier, 2);
    std::memcpy(&packet[6], &sequence, 2);
    const std::uint16_t checksum = InternetChecksum(packet);
    // Stored high byte first, matching the big-endian words the sum was taken over.
    packet[2] = static_cast<std::uint8_t>(checksum >> 8);
    packet[3] = static_cast<std::uint8_t>(checksum);
    return packet;
}

bool IsOurEchoReply(std::span<const std::uint8_t> packet, bool withIpHeader, std::uint32_t from,
                    const EchoIdentity& expected)
{
    if (from != expected.address)
        return false;
    if (withIpHeader) {
        if (packet.size() < 20 || (packet[0] >> 4) != 4 || packet[9] != kProtocolIcmp)
            return false;
        // The low nibble counts 32-bit words: 0x45 gives 20 bytes, the least a header may have.
        const std::size_t headerLength = (packet[0] & 0x0f) * 4u;
        if (headerLength < 20 || packet.size() < headerLength)
            return false;
        packet = packet.subspan(headerLength);
    }
    if (packet.size() < 8 || packet[0] != kEchoReply || packet[1] != 0 || InternetChecksum(packet) != 0)
        return false;
    std::uint16_t identifier = 0, sequence = 0;
    std::memcpy(&identifier, &packet[4], 2);
    std::memcpy(&sequence, &packet[6], 2);
    return identifier == expected.identifier && sequence == expected.sequence;
}

namespace {

std::string PingGroupRange()
{
    std::ifstream file("/proc/sys/net/ipv4/ping_group_range");
    std::string low, high;
    if (!(file >> low >> high))
        return "unknown";
    return low + " " + high;
}

std::string NoIcmpSocketText(int error)
{
    return std::string(std::strerror(error)) +
           "\nThe scan needs raw socket rights (CAP_NET_RAW) or the kernel's ICMP socket, which "
           "only groups within net.ipv4.ping_group_range may open (now \"" +
           PingGroupRange() + "\", this program's group is " + std::to_string(getgid()) + ").";
}

class CIcmpEchoProbe final : public IEchoProbe {
public:
    CIcmpEchoProbe(CUniqueFd socket, bool raw, std::uint32_t destination)
        : m_socket(std::move(socket)), m_raw(raw), m_destination(destination)
    {
    }

    std::uint32_t Run() override
    {
        // The kernel's ICMP socket puts its own identifier into the request.
        const auto identifier = static_cast<std::uint16_t>(getpid());
        const std::uint16_t sequence = 0;
        const auto request = BuildEchoRequest(identifier, sequence);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = m_destination;
        if (sendto(m_socket.Get(), request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                std::fputs("[error] send timed out!\n", stdout);
            // A request that could not be sent counts as no reply.
            return 0;
        }
        EchoIdentity expected{m_destination, identifier, sequence};
        // On the unprivileged socket the kernel sets the identifier to the socket's bound number,
        // so the reply carries that instead of the pid.
        if (!m_raw)
            expected.identifier = BoundIdentifier();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return AwaitReply(expected);
    }

private:
    std::uint16_t BoundIdentifier() const
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&local), &length);
        return local.sin_port;  // the identifier as it lies in the packet
    }

    // A raw socket sees every ICMP packet that reaches the host; only ours counts.
    std::uint32_t AwaitReply(const EchoIdentity& expected)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
        for (;;) {
            // A thread that gets the processor only after its time is over still reads
            // what arrived in time before it gives the address up.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd ready{m_socket.Get(), POLLIN, 0};
            // The milliseconds left are rounded down, so poll waits one more and wakes after the
            // deadline rather than just before it. Once the deadline has passed, a zero wait only
            // picks up what has already arrived.
            if (poll(&ready, 1, left > 0 ? static_cast<int>(left) + 1 : 0) <= 0) {
                if (left <= 0)
                    return 0;
                // A time-out or an error with time still left goes round again with the time
                // recomputed.
                continue;
            }
            std::uint8_t packet[kLargestDatagram];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // MSG_DONTWAIT keeps the read from blocking if the packet is gone by now.
            const ssize_t size = recvfrom(m_socket.Get(), packet, sizeof packet, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &length);
            // Any other packet is dropped, and the wait resumes.
            if (size > 0 && IsOurEchoReply({packet, static_cast<std::size_t>(size)}, m_raw,
                                           from.sin_addr.s_addr, expected))
                return from.sin_addr.s_addr;
        }
    }

    CUniqueFd m_socket;
    bool m_raw;
    std::uint32_t m_destination;
};

}  // namespace

EchoProbeFactory IcmpEchoProbes()
{
    // Once the raw socket has been refused, the rest of the sweep goes straight to the
    // kernel's ICMP socket. The factory runs on the window thread only.
    auto rawRefused = std::make_shared<bool>(false);
    return [rawRefused](std::uint32_t destination, SocketFailure& failure) -> std::unique_ptr<IEchoProbe> {
        CUniqueFd socket;
        bool raw = false;
        // Once refused, raw is not tried again for the rest of this factory's probes.
        if (!*rawRefused) {
            socket = CUniqueFd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
            raw = socket.Valid();
            // Only a refusal of rights falls back; any other error ends the sweep with its text.
            if (!raw && errno != EPERM && errno != EACCES) {
                failure = {"socket()", std::strerror(errno)};
                return nullptr;
            }
            *rawRefused = !raw;
        }
        if (!socket.Valid()) {
            socket = CUniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
            if (!socket.Valid()) {
                failure = {"socket()", NoIcmpSocketText(errno)};
                return nullptr;
            }
        }
        const timeval timeout{kTimeoutMs / 1000, 0};
        // With SO_SNDTIMEO, a send that cannot go out within 5 s fails with EAGAIN, which Run
        // reports.
        if (setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
            setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
            failure = {"setsockopt()", std::strerror(errno)};
            return nullptr;
        }
        return std::make_unique<CIcmpEchoProbe>(std::move(socket), raw, destination);
    };
}

}  // namespace boxdeck
