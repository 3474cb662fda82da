// The probe's platform on Linux: ARP over a packet socket when the program may send raw
// packets, otherwise the kernel's own resolution seen through its neighbour table.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "receiver/probe.h"
#include "receiver/probe_fd.h"

namespace boxdeck {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kProbeTime{1000};
// With the 1000 ms probe, requests leave at about 0, 250, 500 and 750 ms.
constexpr milliseconds kArpRepeat{250};  // a lost request or answer costs a quarter second, not the probe

// Where ARP requests go: the interface to bind, the source IPv4 address and MAC to write into the
// request, and whether that interface uses ARP.
struct Route {
    int interfaceIndex = 0;
    std::uint32_t source = 0;
    std::array<std::uint8_t, 6> mac{};
    bool resolvesByArp = false;
};

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

InterfaceList Interfaces()
{
    ifaddrs* list = nullptr;
    // A failed call leaves a null list, which callers treat as no interfaces.
    if (getifaddrs(&list) != 0)
        list = nullptr;
    return InterfaceList(list, freeifaddrs);
}

std::uint32_t Ipv4Of(const sockaddr* address)
{
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

// The source address the kernel picks toward `address`; connecting a datagram socket
// chooses the route without sending anything.
std::optional<std::uint32_t> SourceToward(std::uint32_t address)
{
    CUniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = address;
    // A failed connect, for one when there is no route, gives no source and so no Route.
    if (!fd.Valid() || connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return std::nullopt;
    return local.sin_addr.s_addr;
}

// The interface that owns the route's source address, with its hardware address.
std::optional<Route> RouteTo(std::uint32_t address)
{
    const auto source = SourceToward(address);
    const InterfaceList list = Interfaces();
    if (!source || !list)
        return std::nullopt;
    std::string name;
    unsigned flags = 0;
    // The MAC is in a separate AF_PACKET entry of the same interface, so this first pass only
    // finds the name that owns the source address.
    for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && Ipv4Of(i->ifa_addr) == *source) {
            name = i->ifa_name;
            flags = i->ifa_flags;
            break;
        }
    }
    if (name.empty())
        return std::nullopt;
    Route route;
    route.source = *source;
    // 0 for a name it cannot resolve, which AskArp treats as no route.
    route.interfaceIndex = static_cast<int>(if_nametoindex(name.c_str()));
    for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_PACKET && name == i->ifa_name) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            if (link->sll_halen == 6) {
                std::memcpy(route.mac.data(), link->sll_addr, 6);
                // Loopback and NOARP interfaces are never asked by ARP; without a 6-byte link
                // address resolvesByArp stays false.
                route.resolvesByArp = !(flags & (IFF_NOARP | IFF_LOOPBACK));
            }
        }
    }
    return route;
}

int MillisecondsUntil(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    // Never below 0 nor above one pump slice, so the caller pumps in time; a deadline already past
    // gives 0.
    return static_cast<int>(std::clamp(left, milliseconds(0), kPumpSlice).count());
}

std::string ReadNeighbourTable()
{
    // The calling thread's own network namespace, which may differ from the process's.
    std::ifstream file("/proc/thread-self/net/arp");
    // Falls back to the process's table; if neither opens, the text is empty and
    // FindCompleteNeighbour finds nothing.
    if (!file)
        file.open("/proc/net/arp");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class CLinuxProbePlatform final : public IProbePlatform {
public:
    bool IsOwnAddress(std::uint32_t address) override
    {
        const InterfaceList list = Interfaces();
        for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            const std::uint32_t own = Ipv4Of(i->ifa_addr);
            if (own == address)
                return true;
            // the whole loopback network (127.0.0.0/8) is this host
            if ((i->ifa_flags & IFF_LOOPBACK) && i->ifa_netmask &&
                ((own ^ address) & Ipv4Of(i->ifa_netmask)) == 0)
                return true;
        }
        return false;
    }

    Answer AskArp(std::uint32_t address, std::string& hardwareAddress, IMessagePump& pump) override
    {
        // A SOCK_DGRAM packet socket: the kernel adds and removes the Ethernet header, so reads
        // and writes are bare ARP bodies. EPERM or EACCES, a lack of raw-packet rights, is the one
        // failure the caller retries through the neighbour table.
        CUniqueFd fd(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
        if (!fd.Valid())
            return errno == EPERM || errno == EACCES ? Answer::NoRights : Answer::Silent;
        const auto route = RouteTo(address);
        // No route, no interface index, or an interface without ARP: there is nobody to ask.
        if (!route || !route->resolvesByArp || route->interfaceIndex == 0)
            return Answer::Silent;
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_ARP);
        link.sll_ifindex = route->interfaceIndex;
        // Binding ties both the requests sent and the frames read to the route's interface.
        if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&link), sizeof link) != 0)
            return Answer::Silent;
        // Same interface and protocol, sent to the Ethernet broadcast address.
        sockaddr_ll broadcast = link;
        broadcast.sll_halen = 6;
        std::memset(broadcast.sll_addr, 0xff, 6);
        const auto request = BuildArpRequest(route->mac, route->source, address);

        const auto end = Clock::now() + kProbeTime;
        auto nextRequest = Clock::now();
        for (;;) {
            // A busy PC may come back to this loop only after the time is over: what
            // arrived meanwhile is still read before the address counts as silent.
            const bool timeOver = Clock::now() >= end;
            if (!timeOver && Clock::now() >= nextRequest) {
                sendto(fd.Get(), request.data(), request.size(), 0,
                       reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast);
                nextRequest = Clock::now() + kArpRepeat;
            }
            pollfd ready{fd.Get(), POLLIN, 0};
            // Sleeps until the next request or the end, at most a pump slice; once time is over it
            // only looks, with timeout 0.
            if (poll(&ready, 1, timeOver ? 0 : MillisecondsUntil(std::min(end, nextRequest))) > 0) {
                std::uint8_t packet[1500];
                ssize_t size;
                // Drains every queued frame without blocking; ARP traffic of other hosts is
                // skipped.
                while ((size = recv(fd.Get(), packet, sizeof packet, MSG_DONTWAIT)) > 0) {
                    if (IsArpAnswerFrom({packet, static_cast<std::size_t>(size)}, address, hardwareAddress))
                        return Answer::Present;
                }
            }
            if (timeOver)
                return Answer::Silent;
            pump.PumpPendingMessages();
        }
    }

    Answer AskNeighbourTable(std::uint32_t address, std::string& hardwareAddress, IMessagePump& pump) override
    {
        CUniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);  // discard: nobody needs to listen, the kernel resolves the address to send
        to.sin_addr.s_addr = address;
        // One zero byte suffices to make the kernel resolve the address; a failed sendto, for one
        // when there is no route, means Silent.
        const char nothing = 0;
        if (!fd.Valid() ||
            sendto(fd.Get(), &nothing, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            return Answer::Silent;
        const auto end = Clock::now() + kProbeTime;
        for (;;) {
            // Read before the deadline test, so the table is seen at least once after the send;
            // rereads follow every 20 ms.
            if (auto found = FindCompleteNeighbour(ReadNeighbourTable(), address)) {
                hardwareAddress = *found;
                return Answer::Present;
            }
            if (Clock::now() >= end)
                return Answer::Silent;
            PumpingSleep(pump, 20);
        }
    }
};

}  // namespace

// One instance for all callers, built on first use; it holds no state between probes.
IProbePlatform& SystemProbePlatform()
{
    static CLinuxProbePlatform platform;
    return platform;
}

}  // namespace boxdeck
