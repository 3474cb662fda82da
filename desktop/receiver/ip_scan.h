#pragma once
// The IP scan: an ICMP echo sweep over a /24 range from a given fourth octet, then an ARP
// probe of every host that answered. The multi-receiver update works on what it finds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/desk_state.h"
#include "app/operator.h"
#include "receiver/probe.h"

namespace boxdeck {

// Why the sweep cannot probe: the caption and text of the message the operator sees.
struct SocketFailure {
    std::string caption;
    std::string text;
};

// The probe of one address: made on the window thread before any probe thread starts,
// run on the address's own thread.
class IEchoProbe {
public:
    virtual ~IEchoProbe() = default;
    // Sends one echo request and waits for its reply; the address that replied (network
    // byte order), or 0 when none did.
    virtual std::uint32_t Run() = 0;
};

// Makes the probe of `destination` (network byte order), or fills `failure` and returns
// nothing when no socket can be had.
using EchoProbeFactory =
    std::function<std::unique_ptr<IEchoProbe>(std::uint32_t destination, SocketFailure& failure)>;

// ICMP echo over a raw socket when the program may open one, otherwise over the kernel's
// unprivileged ICMP socket; send and receive give up after 5000 ms.
EchoProbeFactory IcmpEchoProbes();

// A batch of probe threads: octets from..to, announced by logLine.
struct SweepBatch {
    int from = 0;
    int to = 0;
    std::string logLine;
};
// The batches of a sweep from `first` to `last`: they end at 99, 198 and 254.
std::vector<SweepBatch> PlanSweepBatches(int first, int last);

// Pings a.b.c.first to a.b.c.last and appends the fourth octets of the hosts that
// replied to foundOctets. Returns how many it stored, or -1 when no socket could be had
// (the operator has been told why).
int SweepRange(COperator& op, int a, int b, int c, int first, int last, std::vector<std::uint8_t>& foundOctets,
               const EchoProbeFactory& probes = IcmpEchoProbes());

// The sweep's echo probes, and the probe each host that replied must also answer.
struct ScanProbes {
    EchoProbeFactory echo;
    ReachabilityProbe reachability;
    // True for an address of this PC: it answers the sweep and the probe, but it is no
    // receiver to update.
    std::function<bool(std::uint32_t address)> isOwnAddress = [](std::uint32_t address) {
        return SystemProbePlatform().IsOwnAddress(address);
    };
};
ScanProbes SystemScanProbes();

// Sweeps from the lower of first and last up to last, keeps the hosts that also answer
// the reachability probe in desk.foundReceivers (in the order found), logs and shows the
// summary. Returns 0, or -1 when the sweep could not run (the list is then empty).
int ScanForReceivers(COperator& op, DeskState& desk, int a, int b, int c, int first, int last);
int ScanForReceivers(COperator& op, DeskState& desk, int a, int b, int c, int first, int last,
                     const ScanProbes& probes);

}  // namespace boxdeck
