/*
 * Runs a fleet update. UpdateFleet hands each host to a bounded pool. There, UpdateFleetReceiver
 * builds a private desk (copied state with that host's address and password, its own FTP transfer
 * and operator) and either records a not-tried outcome or runs AutoUpdateReceiver. Results go into
 * a vector sized in advance, with slot i for host i, so each worker writes only its own entry.
 * While the pool works, the calling thread runs the tick callback and announces a stop once.
 * ReportFleetOutcomes then logs each outcome and sums them into one message box.
 */
#include "update/fleet_update.h"

#include <array>
#include <chrono>

#include "app/fleet_pool.h"
#include "app/stop_request.h"
#include "receiver/ftp_transfer.h"
#include "receiver/ftp_curl.h"
#include "receiver/telnet_negotiator.h"
#include "update/update_driver.h"

namespace boxdeck {
namespace {

using Clock = std::chrono::steady_clock;

// The outcome of a receiver that was never tried: the reason is also its log line.
void NotTried(COperator& op, UpdateResult result, std::string reason, UpdateOutcome& outcome)
{
    // The log line gets an Error prefix. The outcome keeps the bare reason and no model.
    op.AppendLog("Error: " + reason);
    outcome = {result, std::nullopt, std::move(reason)};
}

FleetReceiverResult UpdateFleetReceiver(const CDesk& base, const std::string& imagePath, const FleetHost& host,
                                        const FleetSettings& settings, CFleetOutput& output, int number, int count)
{
    // The seconds and the log are filled after the attempt, whatever its outcome.
    FleetReceiverResult result{host.address, {}, 0, {}};
    const Clock::time_point begin = Clock::now();
    const std::string address = FormatAddress(host.address);
    // This receiver's telnet negotiation starts afresh, whoever used the thread before.
    CTelnetNegotiator::Shared() = CTelnetNegotiator();
    // The address prefix is added only when receivers run in parallel, so interleaved lines can be
    // told apart. One at a time, the lines carry none.
    CFleetOperator op(output, settings.parallel > 1 ? "[" + address + "] " : "", settings.assumeYes);
    DeskState state = base.state;
    state.receiverAddress = host.address;
    // A host without its own password falls back to the base desk's remembered one.
    state.password = host.password.value_or(base.state.password);
    CFtpTransfer ftp(op, state);
    CDesk desk{state, op, base.catalogue, ftp, base.probe};

    if (settings.multiLines) {
        op.AppendLog("");
        op.AppendLog("# Multi(" + std::to_string(number) + "/" + std::to_string(count) + ") Start");
    }
    std::string hardwareAddress;
    // Order of checks: a stop request wins, then the optional probe (any nonzero result means
    // unreachable), and only then the update itself.
    if (StopRequested())
        NotTried(op, UpdateResult::Failed, "stopped before its update began", result.outcome);
    else if (settings.probeFirst && desk.probe(address, hardwareAddress, op) != 0)
        NotTried(op, UpdateResult::Unreachable, "Failed to connect to the " + address, result.outcome);
    else
        AutoUpdateReceiver(desk, imagePath, host.address, &result.outcome);
    // The steady clock keeps wall-clock changes from skewing the elapsed time.
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    result.log = op.LogLines();
    return result;
}

}  // namespace

std::vector<FleetReceiverResult> UpdateFleet(const CDesk& base, const std::string& imagePath,
                                             const std::vector<FleetHost>& hosts, const FleetSettings& settings,
                                             CFleetOutput& output)
{
    EnsureCurlInitialised();   // once, before any worker touches curl
    // Pre-sized so that results keep the hosts' order whatever order the workers finish in.
    std::vector<FleetReceiverResult> results(hosts.size());
    const int count = static_cast<int>(hosts.size());
    bool told = false;
    RunOnPool(
        hosts.size(), settings.parallel,
        [&](std::size_t i) {
            // number is 1-based for the "# Multi(i/n) Start" line.
            results[i] = UpdateFleetReceiver(base, imagePath, hosts[i], settings, output, static_cast<int>(i) + 1, count);
            // one at a time, receivers follow each other as in the window's multi update
            if (settings.parallel <= 1 && settings.multiLines && i + 1 < hosts.size()) {
                // The pause falls only between receivers, never after the last: with three hosts
                // it follows the first and the second.
                CNoPump pump;
                PumpingSleep(pump, kMultiUpdatePauseMs);
            }
        },
        [&] {
            if (settings.onTick)
                settings.onTick();
            // told makes the stopping notice appear once, however many ticks see the stop request.
            if (!told && StopRequested()) {
                told = true;
                output.Line("", "# Stopping: receivers whose flash has not started are put back; "
                                "those already flashing finish");
            }
        });
    return results;
}

int ReportFleetOutcomes(COperator& op, const std::vector<Ipv4Octets>& addresses,
                        const std::vector<UpdateOutcome>& outcomes)
{
    // The four counters are indexed by the result's enum value.
    std::array<int, 4> counts{};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // addresses and outcomes are paired by index, so addresses needs at least as many entries.
        op.AppendLog(OutcomeLine(addresses[i], outcomes[i]));
        ++counts[static_cast<std::size_t>(outcomes[i].result)];
    }
    const int all = static_cast<int>(outcomes.size());
    const int flashed = counts[static_cast<std::size_t>(UpdateResult::Flashed)];
    const int refused = counts[static_cast<std::size_t>(UpdateResult::Refused)];
    // Everything neither flashed nor refused counts as failed, unreachable included. For example,
    // 3 flashed, 1 refused and 1 unreachable reads "3 flashed, 1 refused, 1 failed (1
    // unreachable)".
    std::string counted = "Multi update: " + std::to_string(flashed) + " flashed, " + std::to_string(refused) +
                          " refused, " + std::to_string(all - flashed - refused) + " failed";
    if (const int unreachable = counts[static_cast<std::size_t>(UpdateResult::Unreachable)]; unreachable > 0)
        counted += " (" + std::to_string(unreachable) + " unreachable)";
    // Any receiver that was not flashed makes the box a warning and the return -1. An empty list
    // counts as all flashed and returns 0.
    op.MessageBox(counted, "Info", flashed == all ? MessageIcon::Info : MessageIcon::Warning);
    return flashed == all ? 0 : -1;
}

}  // namespace boxdeck
