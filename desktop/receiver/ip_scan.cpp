/*
 * Pings every address from a.b.c.first to a.b.c.last, each on its own thread, then keeps the hosts
 * that also pass the reachability probe as receivers. SweepRange makes all probes first.
 * PlanSweepBatches then splits the range, and RunBatch starts one thread per address and pumps the
 * window until the batch is done. Each thread writes only its own slot of `sources`, which
 * StoreAnsweringHosts turns into fourth octets. ScanForReceivers then probes each octet's host and
 * fills desk.foundReceivers.
 */
#include "receiver/ip_scan.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/message_pump.h"
#include "receiver/probe.h"

namespace boxdeck {

namespace {

constexpr int kLastOctet = 254;
// Each batch ends at one of these octets, so at most 100 probe threads run at once (octets 0..99).
constexpr int kBatchEnds[] = {99, 198, 254};

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::uint32_t AddressOf(int a, int b, int c, int d)
{
    // Packs the octets into a host-order word, then converts it to network byte order, the form
    // the probes and inet_ntop take; 192,168,1,7 gives 0xC0A80107 before htonl.
    return htonl(static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d));
}

std::string DottedText(std::uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The window thread waits for a batch without freezing: the probes end by their own
// time-outs, and the window is served meanwhile.
void AwaitBatch(IMessagePump& pump, const std::atomic<int>& running)
{
    // The counter reaches zero only once every thread of the batch has stored its result, so one
    // slow probe holds the loop up to its own time-out.
    while (running.load() > 0)
        PumpingSleep(pump, 10);
}

// Runs one batch of probe threads, 20 ms apart, and waits until all of them have ended.
void RunBatch(COperator& op, const SweepBatch& batch, int first, std::vector<std::unique_ptr<IEchoProbe>>& probes,
              std::vector<std::uint32_t>& sources)
{
    std::atomic<int> running{0};
    std::vector<std::jthread> threads;
    for (int i = batch.from; i <= batch.to; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i - first);
        // Counted before the thread exists, so AwaitBatch cannot see zero while a thread is still
        // being started.
        ++running;
        try {
            threads.emplace_back([&probes, &sources, &running, slot] {
                sources[slot] = probes[slot]->Run();
                probes[slot].reset();  // closes the socket
                --running;
            });
        } catch (const std::system_error&) {
            // A thread that could not start leaves its slot at 0, so that address counts as
            // silent.
            --running;
            std::fputs("thread create error\n", stdout);
        }
        op.UpdateProgress(Format("%d", i - first + 1));
        PumpingSleep(op, 20);
    }
    AwaitBatch(op, running);
}  // the threads are joined here

// Hosts in sweep order; only a repeat of the previously stored address is left out.
int StoreAnsweringHosts(const std::vector<std::uint32_t>& sources, std::vector<std::uint8_t>& foundOctets)
{
    int stored = 0;
    std::string previous;
    for (const std::uint32_t source : sources) {
        if (source == 0)
            continue;
        const std::string text = DottedText(source);
        // Only a repeat of the address just stored is dropped; equal addresses further apart are
        // both kept.
        if (stored > 0 && text == previous)
            continue;
        foundOctets.push_back(static_cast<std::uint8_t>(ntohl(source) & 0xff));
        previous = text;
        ++stored;
    }
    return stored;
}

}  // namespace

std::vector<SweepBatch> PlanSweepBatches(int first, int last)
{
    std::vector<SweepBatch> batches;
    int fixedStart = 0;
    for (const int end : kBatchEnds) {
        const int from = std::max(first, fixedStart);
        const int to = std::min(end, last);
        if (from <= to)
            batches.push_back({from, to, Format("IP scanning (%d~%d)", from == first ? first : fixedStart, end)});
        fixedStart = end + 1;
    }
    return batches;
}

int SweepRange(COperator& op, int a, int b, int c, int first, int last, std::vector<std::uint8_t>& foundOctets,
               const EchoProbeFactory& makeProbe)
{
    // Clamping keeps 0 <= first <= last <= 254, so count is at least 1; first 300, last 260 sweeps
    // octet 254 alone.
    last = std::clamp(last, 0, kLastOctet);
    first = std::clamp(first, 0, last);
    op.AppendLog(Format(">%d.%d.%d.%d - %d.%d.%d.%d", a, b, c, first, a, b, c, last));
    op.AppendLog("----------------------------------------");

    // Every socket exists before the first thread starts, so a refusal ends the sweep
    // before anything was sent.
    const int count = last - first + 1;
    std::vector<std::unique_ptr<IEchoProbe>> probes(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> sources(static_cast<std::size_t>(count), 0);
    for (int i = first; i <= last; ++i) {
        SocketFailure failure;
        // A factory that returns nothing ends the sweep with its message before any thread runs.
        probes[static_cast<std::size_t>(i - first)] = makeProbe(AddressOf(a, b, c, i), failure);
        if (!probes[static_cast<std::size_t>(i - first)]) {
            op.MessageBox(failure.text, failure.caption, MessageIcon::Error);
            return -1;
        }
    }

    op.ResetProgress();
    op.SetTransferTotal(count);
    op.AppendLogUnselected("IP Scanning ...");
    op.ExchangeData(false);
    for (const SweepBatch& batch : PlanSweepBatches(first, last)) {
        op.AppendLog(batch.logLine);
        RunBatch(op, batch, first, probes, sources);
    }
    op.UpdateProgress(Format("%d", count));
    return StoreAnsweringHosts(sources, foundOctets);
}

ScanProbes SystemScanProbes()
{
    return {IcmpEchoProbes(), [](std::string_view address, std::string& outText, IMessagePump& pump) {
                return ProbeReceiver(address, outText, pump);
            }};
}

int ScanForReceivers(COperator& op, DeskState& desk, int a, int b, int c, int first, int last)
{
    return ScanForReceivers(op, desk, a, b, c, first, last, SystemScanProbes());
}

int ScanForReceivers(COperator& op, DeskState& desk, int a, int b, int c, int first, int last,
                     const ScanProbes& probes)
{
    std::vector<std::uint8_t> hosts;
    // With min(first, last), a reversed range sweeps only `last`: first 200, last 100 sweeps .100
    // alone.
    const int answered = SweepRange(op, a, b, c, std::min(first, last), last, hosts, probes.echo);
    // Cleared before the result is checked, so a failed sweep leaves the list empty.
    desk.foundReceivers.clear();
    if (answered < 0)
        return -1;

    op.AppendLogUnselected("Wait ...");
    op.ExchangeData(false);
    op.AppendLog("--------------------------");
    PumpingSleep(op, 1000);
    for (const std::uint8_t octet : hosts) {
        op.PumpPendingMessages();
        PumpingSleep(op, 1);
        const Ipv4Octets address{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), octet};
        const std::string text = FormatAddress(address);
        if (probes.isOwnAddress && probes.isOwnAddress(AddressOf(a, b, c, octet)))
            continue;
        std::string outText;
        // Only a 0 from the probe makes a receiver; its outText goes into the log line.
        if (probes.reachability(text, outText, op) != 0)
            continue;
        desk.foundReceivers.push_back(address);
        op.AppendLog(Format("%3d -------> %s, %s", static_cast<int>(desk.foundReceivers.size()), text.c_str(),
                            outText.c_str()));
    }
    if (!desk.foundReceivers.empty())
        op.AppendLog("--------------------------");
    // This total counts every host that answered the sweep, including this PC and hosts that
    // failed the probe.
    op.AppendLog(Format(" Total available IPs : %d", answered));
    const std::string summary = Format(" Receiver Found : %d", static_cast<int>(desk.foundReceivers.size()));
    op.AppendLog(summary);
    op.MessageBox(summary, "Info", MessageIcon::Info);
    return 0;
}

}  // namespace boxdeck
