// The first subcommands: an image's header, the scan, the update, the root password and
// saving the login data.
#include <cstdio>
#include <map>
#include <memory>

#include "cli/cli_commands.h"
#include "cli/fleet_cli.h"
#include "cli/stop_signals.h"
#include "app/stop_request.h"
#include "receiver/ip_scan.h"
#include "receiver/password_change.h"
#include "settings/data_files.h"
#include "update/image_header.h"
#include "update/update_driver.h"

namespace boxdeck {
namespace {

// Turns the --option text into the update flow's enum. Its keys are the three names the IsMember
// check on --option accepts, so the .at() lookup in the update run finds every value the parse
// lets through, the default "default-settings" included.
const std::map<std::string, UpdateOption> kUpdateOptions{
    {"factory-reset", UpdateOption::FactoryReset},
    {"default-settings", UpdateOption::DefaultSettings},
    {"update-only", UpdateOption::UpdateOnly},
};

void AddHeader(CCliCommands& commands)
{
    // The option is bound to the string this pointer owns, and the run lambda holds a copy of the
    // pointer. The value CLI11 writes at parse time is therefore still there when the command
    // runs, after AddHeader has returned.
    auto image = std::make_shared<std::string>();
    CLI::App* header = commands.Add("header", "show an update image's header", [image](CCliDesk& desk, CTerminalOperator& op) {
        const std::string model = ReadImageHeader(*image, desk.Catalogue(), op, desk.State());
        // On a header error the layout fault is asked for only to choose the message: "no such
        // file" names the path, and any other fault text gives the generic line. Both end in
        // kExitFailed.
        if (model == kImageHeaderError) {
            // A file that is not there is no wrong image: say what is the matter.
            if (const std::string fault = ImageLayoutFault(*image); fault == "no such file")
                op.AppendLog("Error: \"" + *image + "\": " + fault);
            else
                op.AppendLog("> This is wrong image");
            return kExitFailed;
        }
        // Whether the data is whole, as the receiver's flash tool will check it.
        const ImageCrcCheck crc = CheckImageCrc(*image);
        op.AppendLog(DescribeImageCrc(crc));
        // Only a Damaged verdict fails the command; every other verdict exits with success after
        // its description is logged.
        return crc.verdict == ImageCrcCheck::Verdict::Damaged ? kExitFailed : kExitSuccess;
    });
    header->add_option("IMAGE", *image, "update image (*.img)")->required();
}

void AddScan(CCliCommands& commands)
{
    auto start = std::make_shared<std::string>();
    CLI::App* scan = commands.Add("scan", "find receivers from A.B.C.D up to A.B.C.254",
                                  [start](CCliDesk& desk, CTerminalOperator& op) {
        const Ipv4Octets a = *ParseAddress(*start);
        return ExitFor(ScanForReceivers(op, desk.State(), a[0], a[1], a[2], a[3], kMultiUpdateLastHost));
    });
    scan->add_option("START", *start, "first address")->required()->check(kIpv4Address);
}

void AddUpdate(CCliCommands& commands)
{
    struct Options {
        std::string image;
        // The value used when --option is absent; it must stay one of kUpdateOptions' keys.
        std::string option = "default-settings";
        std::string multiStart;
        bool dryRun = false;
        bool noBackup = false;
        FleetCliOptions fleet;
    };
    auto options = std::make_shared<Options>();
    CLI::App* update = commands.Add("update",
                                    "update the receiver's firmware, or every receiver found. Without a usable "
                                    "model.ini the image cannot be checked against the receiver: it asks "
                                    "(--yes answers yes)",
                                    [options](CCliDesk& desk, CTerminalOperator& op) {
        // A multi update finds its receivers and a fleet lists them; they take the one
        // password, where the hosts file gives none of their own.
        const bool findsReceivers = !options->multiStart.empty() || !options->fleet.hostsFile.empty();
        // A scanned or listed fleet names its own addresses, so only the password is required. A
        // single update needs the address too, from --address or the settings file.
        const int status = findsReceivers ? desk.RequirePassword() : desk.RequireReceiver();
        if (status != 0)
            return status;
        DeskState& state = desk.State();
        state.updateOption = kUpdateOptions.at(options->option);
        state.dryRun = options->dryRun;
        state.backupBeforeWipe = !options->noBackup;
        std::optional<Ipv4Octets> multiStart;
        if (!options->multiStart.empty())
            multiStart = ParseAddress(options->multiStart);
        // This refusal comes after the password step, so a terminal may be asked for the password
        // before the usage error is printed.
        if (IsFleetUpdate(options->fleet) && options->dryRun) {
            // the fleet's report has no word yet for "would be flashed"
            std::fprintf(stderr, "Error: --dry-run goes with --multi, not yet with --hosts, --parallel or --report\n");
            return kExitUsage;
        }
        // The fleet path takes multiStart as an argument and returns here, before the state's
        // multi-update fields below are touched.
        if (IsFleetUpdate(options->fleet))
            return RunFleetUpdateCommand(desk, op, options->fleet, options->image, multiStart);
        if (multiStart) {
            state.multiUpdate = 1;
            state.multiStartAddress = *multiStart;
        }
        // Queued before RunUpdate so that the flow's question for an image file is answered with
        // the IMAGE path.
        op.QueueFileAnswer(options->image);
        // Ctrl-C in a multi update starts no further receiver and stops the one under way
        // before its flash starts.
        std::optional<CStopOnSignals> stopOnSignals;
        // The guard lives until the lambda returns, so it covers both RunUpdate and the
        // StopRequested check; a single-receiver update installs none.
        if (multiStart)
            stopOnSignals.emplace();
        const int updated = ExitFor(RunUpdate(desk.Desk()));
        // After a stop in a multi update, kExitStopped wins even when RunUpdate reported success
        // for the receivers it did reach.
        return multiStart && StopRequested() ? kExitStopped : updated;
    });
    update->add_option("IMAGE", options->image, "update image (*.img)")->required();
    update->add_option("--option", options->option, "what happens to the receiver's settings")
        ->check(CLI::IsMember({"factory-reset", "default-settings", "update-only"}));
    // Kept so AddFleetUpdateOptions can make --hosts exclude it: a multi start and a hosts file
    // together are a parse error.
    CLI::Option* multi =
        update->add_option("--multi", options->multiStart, "update every receiver found from this address up to .254")
            ->check(kIpv4Address);
    AddFleetUpdateOptions(update, multi, options->fleet);
    update->add_flag("--dry-run", options->dryRun,
                     "check the image, the receiver's model and room, print the plan; stop, upload, flash nothing");
    update->add_flag("--no-backup", options->noBackup,
                     "no backup of the channel lists and settings before an option that wipes /var");
}

void AddPassword(CCliCommands& commands)
{
    struct Options {
        std::string newPassword;
        std::optional<std::string> confirm;
    };
    auto options = std::make_shared<Options>();
    CLI::App* password = commands.Add("password",
                                      "change the receiver's root password; an empty NEW asks first (--yes "
                                      "answers yes)",
                                      [options](CCliDesk& desk, CTerminalOperator&) {
        if (const int status = desk.RequireReceiver(); status != 0)
            return status;
        desk.State().newPassword = options->newPassword;
        // Without --confirm the confirmation equals NEW, so the two always match; with it they may
        // differ and OnChangePassword decides.
        desk.State().confirmPassword = options->confirm.value_or(options->newPassword);
        return ExitFor(OnChangePassword(desk.Desk()));
    });
    password->add_option("NEW", options->newPassword, "new password")->required();
    password->add_option("--confirm", options->confirm, "the confirmation box (default: NEW)");
}

void AddSave(CCliCommands& commands)
{
    commands.Add("save",
                 "remember address and password in Boxdeck.ini: the one that was read, else the one in "
                 "~/.config/boxdeck that the window started from the menu uses",
                 [](CCliDesk& desk, CTerminalOperator& op) {
        if (const int status = desk.RequireReceiver(); status != 0)
            return status;
        const std::filesystem::path file = desk.SettingsFile();
        // The folder is made only when it does not exist yet. `why` lives in the if's init, so it
        // is in scope for the log line.
        if (std::string why; !std::filesystem::exists(file.parent_path()) &&
                             MakeUserFolder(file.parent_path(), why) != 0) {
            op.AppendLog("Error: Login info not saved: " + why);
            return kExitFailed;
        }
        return ExitFor(SaveLoginData(desk.State(), desk.StoredSettings(), op, file));
    });
}

}  // namespace

void AddCoreCommands(CCliCommands& commands)
{
    // Each Add call registers its subcommands on `commands`; nothing runs until a parse selects
    // one.
    AddHeader(commands);
    AddScan(commands);
    AddUpdate(commands);
    AddPassword(commands);
    AddSave(commands);
}

}  // namespace boxdeck
