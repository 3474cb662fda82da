/*
 * Runs the fleet form of update and the inventory command. The receivers come from a hosts file,
 * refused whole if any line is bad, or from a scan of one A.B.C network from a start address.
 * UpdateFleet or TakeInventory then works through them, up to --parallel at once, printing through
 * CFleetOutput before a closing table or summary. A JSON report can follow, to a file or, with
 * "--report -", to the original standard output. In that case CStdoutForReport points descriptor 1
 * at standard error for the whole run and keeps a copy of the original for the report alone. A
 * report that cannot be written fails a command that would otherwise succeed.
 */
#include "cli/fleet_cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/safe_text.h"
#include "app/stop_request.h"
#include "cli/cli_app.h"
#include "cli/cli_commands.h"
#include "cli/stop_signals.h"
#include "multiboot/fleet_inventory.h"
#include "receiver/ip_scan.h"
#include "settings/settings_file.h"
#include "settings/text_file.h"
#include "update/fleet_report.h"
#include "update/image_header.h"
#include "update/update_driver.h"

namespace boxdeck {
namespace {

// With "--report -" the document owns standard output: everything else printed there
// goes to standard error until the report is written.
class CStdoutForReport {
public:
    // Flushes before redirecting so text already buffered for stdout reaches the original output,
    // not standard error. When inactive, m_saved stays -1 and the destructor does nothing.
    explicit CStdoutForReport(bool active)
    {
        if (!active)
            return;
        std::fflush(stdout);
        // m_saved keeps the original standard output open. After dup2, every write to descriptor
        // 1, from printf or elsewhere, lands on standard error.
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    // Flushes first so text buffered during the run still goes to standard error, then puts the
    // original output back on descriptor 1 and closes the copy.
    ~CStdoutForReport()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor twice.
    CStdoutForReport(const CStdoutForReport&) = delete;
    CStdoutForReport& operator=(const CStdoutForReport&) = delete;

    // Writes the text to the standard output the program was started with.
    bool Write(std::string_view text) const
    {
        // A second dup gives fclose its own descriptor to close, so m_saved stays open for the
        // destructor. Success needs the whole text written and fclose, which flushes, to succeed.
        std::FILE* out = ::fdopen(::dup(m_saved), "w");
        if (!out)
            return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        return std::fclose(out) == 0 && written;
    }

private:
    int m_saved = -1;
};

// The report goes where --report says; 0, or -1 with the reason logged.
int WriteReport(const std::string& target, const std::string& text, const CStdoutForReport& stdoutForReport,
                COperator& op)
{
    std::string whyNot;
    // For "-" the reason is whatever errno the failed fdopen, fwrite or fclose left; for a file,
    // ReplaceFile fills it in.
    if (target == "-") {
        if (stdoutForReport.Write(text))
            return 0;
        whyNot = std::strerror(errno);
    } else if (ReplaceFile(target, text, &whyNot) == 0) {
        return 0;
    }
    op.AppendLog("Error: the report \"" + target + "\" could not be written: " + whyNot);
    return -1;
}

// The hosts of the file, or nothing with every bad line on standard error.
std::optional<std::vector<FleetHost>> ReadHosts(const std::string& path)
{
    const SmallTextFile file = ReadSmallTextFile(path);
    // A missing file gets a fixed message; any other failure to read prints the reader's own
    // reason.
    if (file.status != SmallTextFile::Status::Read) {
        std::fprintf(stderr, "Error: hosts file \"%s\": %s\n", path.c_str(),
                     file.status == SmallTextFile::Status::Missing ? "no such file" : file.whyNot.c_str());
        return std::nullopt;
    }
    HostsFile hosts = ParseHostsFile(file.content);
    // Every problem line is printed before giving up, so one run shows all of them. Even one bad
    // line means no host list at all.
    for (const std::string& problem : hosts.problems)
        std::fprintf(stderr, "Error: hosts file \"%s\": %s\n", path.c_str(), problem.c_str());
    if (!hosts.problems.empty()) {
        std::fprintf(stderr, "Nothing was started.\n");
        return std::nullopt;
    }
    return std::move(hosts.hosts);
}

// The receivers a scan from `start` up to host 254 finds (the scan logs its own summary).
std::vector<FleetHost> ScanHosts(CDesk& desk, const Ipv4Octets& start)
{
    desk.op.AppendLog(">Scanning");
    ScanForReceivers(desk.op, desk.state, start[0], start[1], start[2], start[3], kMultiUpdateLastHost);
    std::vector<FleetHost> hosts;
    for (const Ipv4Octets& found : desk.state.foundReceivers)
        hosts.push_back({{start[0], start[1], start[2], found[3]}, std::nullopt});
    return hosts;
}

// The image as the update reads it; false (and why logged) when it cannot be flashed.
bool ReadImage(CDesk& desk, const std::string& image, FleetImage& described)
{
    // On a header error ImageLayoutHolds still runs, its result unused, before the generic line.
    // Otherwise the layout must hold and the image must be describable before the model name left
    // in desk.state is copied into the report entry.
    if (ReadImageHeader(image, desk.catalogue, desk.op, desk.state) == kImageHeaderError) {
        ImageLayoutHolds(desk, image);
        desk.op.AppendLog("> This is wrong image");
        return false;
    }
    if (!ImageLayoutHolds(desk, image))
        return false;
    if (!DescribeImage(image, described)) {
        desk.op.AppendLog("Error: \"" + image + "\" cannot be read");
        return false;
    }
    described.model = desk.state.imageModelName;
    return true;
}

int ExitStatus(const std::vector<FleetReceiverResult>& results)
{
    // A stop request outranks every result. Otherwise one receiver not Flashed fails the run, and
    // so does an empty list: zero receivers gives kExitFailed, two both Flashed give kExitSuccess.
    if (StopRequested())
        return kExitStopped;
    for (const FleetReceiverResult& result : results)
        if (result.outcome.result != UpdateResult::Flashed)
            return kExitFailed;
    return results.empty() ? kExitFailed : kExitSuccess;
}

struct InventoryOptions {
    std::string multiStart;
    FleetCliOptions fleet;
};

std::string LocationCell(const LocationInventory& location)
{
    // Not installed shows "-"; installed with no active name shows "installed"; otherwise the
    // active image's name.
    if (!location.installed)
        return "-";
    return location.active.empty() ? "installed" : location.active;
}

void PrintInventoryTable(std::FILE* out, const std::vector<ReceiverInventory>& inventories)
{
    // The three location columns take locations[0], [1] and [2] in header order HDD, USB, MMC.
    // Receiver text has its control bytes escaped before printing, and the error follows after two
    // spaces only when there is one.
    std::fprintf(out, "%-16s %-9s %-12s %-16s %-16s %-16s\n", "ADDRESS", "REACHABLE", "MODEL", "HDD", "USB", "MMC");
    for (const ReceiverInventory& receiver : inventories) {
        std::fprintf(out, "%-16s %-9s %-12s %-16s %-16s %-16s%s%s\n", FormatAddress(receiver.address).c_str(),
                     receiver.reachable ? "yes" : "no", EscapeControlBytes(receiver.model.value_or("-")).c_str(),
                     EscapeControlBytes(LocationCell(receiver.locations[0])).c_str(),
                     EscapeControlBytes(LocationCell(receiver.locations[1])).c_str(),
                     EscapeControlBytes(LocationCell(receiver.locations[2])).c_str(),
                     receiver.error.empty() ? "" : "  ", receiver.error.c_str());
    }
    // Flushed here so the table is out before the report is written through the saved descriptor.
    std::fflush(out);
}

std::string InventoryJson(const std::vector<ReceiverInventory>& inventories, std::chrono::system_clock::time_point started)
{
    using Json = nlohmann::ordered_json;
    // Same order as the table's columns: index 0 is hdd, 1 usb, 2 mmc.
    static constexpr const char* kLocationKeys[] = {"hdd", "usb", "mmc"};
    Json receivers = Json::array();
    for (const ReceiverInventory& receiver : inventories) {
        Json multiboot = Json::object();
        for (std::size_t i = 0; i < 3; ++i) {
            const LocationInventory& at = receiver.locations[i];
            // "active" is null when the location is not installed or its active name is empty,
            // else the name.
            multiboot[kLocationKeys[i]] = {{"installed", at.installed},
                                           {"active", at.installed && !at.active.empty() ? Json(at.active) : Json()},
                                           {"images", at.images}};
        }
        // ordered_json keeps the keys in this order. seconds is rounded to one decimal: 2.46
        // becomes 24.6 + 0.5 = 25.1, truncated to 25, divided back to 2.5.
        receivers.push_back({{"address", FormatAddress(receiver.address)},
                             {"reachable", receiver.reachable},
                             {"model", receiver.model ? Json(*receiver.model) : Json()},
                             {"model_number", receiver.modelNumber ? Json(*receiver.modelNumber) : Json()},
                             {"error", receiver.error},
                             {"multiboot", multiboot},
                             {"seconds", static_cast<double>(static_cast<long long>(receiver.seconds * 10 + 0.5)) / 10},
                             {"log", receiver.log}});
    }
    const Json document = {{"started", IsoTime(started)},
                           {"ended", IsoTime(std::chrono::system_clock::now())},
                           {"receivers", receivers}};
    // Indents by two spaces. With error_handler_t::replace, invalid UTF-8 in receiver text becomes
    // U+FFFD instead of making dump throw. A trailing newline ends the document.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int RunInventory(CCliDesk& cli, CTerminalOperator& op, const InventoryOptions& options)
{
    // Comparing the two emptinesses rejects both "neither given" and "both given"; the parser's
    // excludes already stops the second, so here it is mainly neither.
    if (options.multiStart.empty() == options.fleet.hostsFile.empty()) {
        std::fprintf(stderr, "Error: inventory needs --multi A.B.C.D or --hosts FILE\n");
        return kExitUsage;
    }
    // The password is settled first, before the redirection below or any host is read.
    if (const int status = cli.RequirePassword(); status != 0)
        return status;
    // From here until return, with "--report -", everything written to standard output, the table
    // included, lands on standard error.
    const CStdoutForReport stdoutForReport(options.fleet.reportFile == "-");
    CDesk& desk = cli.Desk();
    std::vector<FleetHost> hosts;
    if (!options.fleet.hostsFile.empty()) {
        std::optional<std::vector<FleetHost>> listed = ReadHosts(options.fleet.hostsFile);
        if (!listed)
            return kExitUsage;
        hosts = std::move(*listed);
    }
    // A bad hosts file returns kExitUsage before the password is checked; the scan comes only
    // after the check.
    if (CheckPasswordToSend(desk) != 0)
        return kExitFailed;
    const auto started = std::chrono::system_clock::now();
    op.AppendLog("# Inventory: read only, nothing is stopped, flashed or left on a receiver");
    if (!options.multiStart.empty())
        hosts = ScanHosts(desk, *ParseAddress(options.multiStart));
    // Built on the stdout FILE*, which with "--report -" writes to standard error through the
    // redirected descriptor.
    CFleetOutput output(stdout, stderr);
    const std::vector<ReceiverInventory> inventories =
        TakeInventory(desk, hosts, options.fleet.parallel, op.AssumesYes(), output);
    PrintInventoryTable(stdout, inventories);
    // Success needs at least one host and no receiver with an error text, so a scan that finds
    // nobody fails.
    int status = hosts.empty() ? kExitFailed : kExitSuccess;
    for (const ReceiverInventory& receiver : inventories)
        if (!receiver.error.empty())
            status = kExitFailed;
    if (!options.fleet.reportFile.empty() &&
        WriteReport(options.fleet.reportFile, InventoryJson(inventories, started), stdoutForReport, op) != 0)
        status = kExitFailed;
    return status;
}

}  // namespace

void AddFleetCommands(CCliCommands& commands)
{
    // Shared with the run lambda so the bound option strings outlive AddFleetCommands.
    auto options = std::make_shared<InventoryOptions>();
    CLI::App* inventory = commands.Add("inventory", "read each receiver's model and multiboot state, changing nothing",
                                       [options](CCliDesk& desk, CTerminalOperator& op) {
        return RunInventory(desk, op, *options);
    });
    CLI::Option* multi = inventory->add_option("--multi", options->multiStart, "every receiver found from this "
                                               "address up to .254")->check(kIpv4Address);
    CLI::Option* hosts = inventory->add_option("--hosts", options->fleet.hostsFile,
                                               "the receivers listed in FILE: \"ADDRESS [PASSWORD]\" a line");
    // Both together are a parse error; the case of neither is caught in RunInventory.
    multi->excludes(hosts);
    // Limited to 1..255; the default 1 reads one receiver at a time.
    inventory->add_option("--parallel", options->fleet.parallel, "read up to N receivers at once (default 1)")
        ->check(CLI::Range(1, 255));
    inventory->add_option("--report", options->fleet.reportFile, "write a JSON report to FILE (\"-\": standard output)");
}

void AddFleetUpdateOptions(CLI::App* update, CLI::Option* multi, FleetCliOptions& options)
{
    // These fields are bound into the update's shared Options, so they stay valid until its run.
    update->add_option("--hosts", options.hostsFile, "update the receivers listed in FILE: \"ADDRESS [PASSWORD]\" a line")
        ->excludes(multi);
    update->add_option("--parallel", options.parallel, "update up to N receivers at once (default 1)")
        ->check(CLI::Range(1, 255));
    update->add_option("--report", options.reportFile, "write a JSON report to FILE at the end (\"-\": standard output)");
}

bool IsFleetUpdate(const FleetCliOptions& options)
{
    // A --multi start alone leaves this false and takes RunUpdate's own multi path; adding
    // --parallel 2 or any --report turns the same scan into a fleet update.
    return !options.hostsFile.empty() || options.parallel > 1 || !options.reportFile.empty();
}

int RunFleetUpdateCommand(CCliDesk& cli, CTerminalOperator& op, const FleetCliOptions& options,
                          const std::string& image, const std::optional<Ipv4Octets>& multiStart)
{
    // The redirection starts before the hosts file is read and lasts through the update and the
    // report.
    const CStdoutForReport stdoutForReport(options.reportFile == "-");
    CDesk& desk = cli.Desk();
    std::vector<FleetHost> hosts;
    // Without a scan start, the only source left is a hosts file. This branch is reached when only
    // --parallel above 1 or --report made the update a fleet.
    if (!multiStart) {
        if (options.hostsFile.empty()) {
            std::fprintf(stderr, "Error: --parallel and --report need --multi or --hosts\n");
            return kExitUsage;
        }
        std::optional<std::vector<FleetHost>> listed = ReadHosts(options.hostsFile);
        if (!listed)
            return kExitUsage;
        hosts = std::move(*listed);
    }
    if (CheckPasswordToSend(desk) != 0)
        return kExitFailed;

    FleetReport report;
    report.started = std::chrono::system_clock::now();
    report.option = desk.state.updateOption;
    // The image is checked before the stop handler and the scan, so a wrong image ends the command
    // without scanning any receiver.
    if (!ReadImage(desk, image, report.image))
        return kExitFailed;
    // Held until return, so it covers the scan, UpdateFleet and ExitStatus's StopRequested check.
    const CStopOnSignals stopOnSignals;
    if (multiStart)
        hosts = ScanHosts(desk, *multiStart);

    CFleetOutput output(stdout, stderr);
    FleetSettings settings;
    settings.parallel = options.parallel;
    settings.assumeYes = op.AssumesYes();
    settings.probeFirst = !multiStart;   // a scan has just probed what it found
    settings.multiLines = true;
    report.receivers = UpdateFleet(desk, image, hosts, settings, output);

    // The results are split into two parallel lists, the shape ReportFleetOutcomes takes.
    std::vector<Ipv4Octets> addresses;
    std::vector<UpdateOutcome> outcomes;
    for (const FleetReceiverResult& receiver : report.receivers) {
        addresses.push_back(receiver.address);
        outcomes.push_back(receiver.outcome);
    }
    // The closing lines are logged only when there were hosts; an empty scan ends with
    // ExitStatus's failure alone.
    if (!hosts.empty()) {
        LogMultiClosing(op, static_cast<int>(hosts.size()));
        ReportFleetOutcomes(op, addresses, outcomes);
    }
    report.ended = std::chrono::system_clock::now();
    int status = ExitStatus(report.receivers);
    // A report that cannot be written turns only success into failure; a stopped or failed status
    // stays as it was.
    if (!options.reportFile.empty() &&
        WriteReport(options.reportFile, FleetReportJson(report), stdoutForReport, op) != 0 && status == kExitSuccess)
        status = kExitFailed;
    return status;
}

}  // namespace boxdeck
