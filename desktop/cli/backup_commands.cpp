// boxdeck-cli's channel list and flash backups:
//   channels backup DIR | channels restore FILE
//   flash backup update|var|all DIR | flash restore var|all FILE
// The argument answers the flow's folder or file dialog.
#include <map>
#include <memory>

#include "backup/backup_flows.h"
#include "cli/cli_commands.h"

namespace boxdeck {
namespace {

// The two actions of a group and what the command line gave them.
struct BackupArguments {
    // One of these is marked parsed after a successful parse; the nodes belong to the CLI::App
    // tree.
    CLI::App* backup = nullptr;
    CLI::App* restore = nullptr;
    // path receives DIR or FILE, and part receives PART; both are bound by reference through the
    // options below.
    std::string path;
    std::string part;
};

// The keys match the IsMember checks below, so .at finds every PART that got through the parse.
const std::map<std::string, FlashBackupOption> kFlashBackupParts{
    {"update", FlashBackupOption::Update}, {"var", FlashBackupOption::Var}, {"all", FlashBackupOption::All}};
const std::map<std::string, FlashRestoreOption> kFlashRestoreParts{
    {"var", FlashRestoreOption::Var}, {"all", FlashRestoreOption::All}};

void AddChannelCommands(CCliCommands& commands)
{
    // The shared_ptr keeps the bound strings alive after this function returns, because the run
    // lambda holds a copy of it.
    auto args = std::make_shared<BackupArguments>();
    CLI::App* channels = commands.Add(
        "channels", "the receiver's channel lists (services and bouquets)",
        [args](CCliDesk& desk, CTerminalOperator& op) {
            // RequireReceiver may ask for the password; any status other than 0 ends the command
            // before a flow starts.
            if (const int status = desk.RequireReceiver(); status != 0)
                return status;
            // require_subcommand(1) makes exactly one action parsed, so if it is not backup, it is
            // restore.
            if (args->backup->parsed()) {
                // The path is queued as the answer to the folder dialog that the flow opens.
                op.QueueFolderAnswer(args->path);
                return ExitFor(BackupChannelList(desk.Desk()));
            }
            op.QueueFileAnswer(args->path);
            return ExitFor(RestoreChannelList(desk.Desk()));
        });
    // Exactly one of backup or restore must follow "channels".
    channels->require_subcommand(1);
    args->backup = channels->add_subcommand("backup", "save them as DIR/channel_<size>.tar");
    args->backup->add_option("DIR", args->path, "folder on this PC")->required();
    args->restore = channels->add_subcommand("restore", "write a saved channel archive back; the GUI restarts");
    args->restore->add_option("FILE", args->path, "channel archive (*.tar)")->required();
}

void AddFlashCommands(CCliCommands& commands)
{
    auto args = std::make_shared<BackupArguments>();
    CLI::App* flash = commands.Add(
        "flash", "the receiver's flash: firmware as update image, /var, or both",
        [args](CCliDesk& desk, CTerminalOperator& op) {
            if (const int status = desk.RequireReceiver(); status != 0)
                return status;
            if (args->backup->parsed()) {
                // The chosen part is stored in the desk's state before the flow runs and reads it.
                desk.State().backupOption = kFlashBackupParts.at(args->part);
                op.QueueFolderAnswer(args->path);
                return ExitFor(BackupFlash(desk.Desk()));
            }
            desk.State().restoreOption = kFlashRestoreParts.at(args->part);
            op.QueueFileAnswer(args->path);
            return ExitFor(RestoreFlash(desk.Desk()));
        });
    flash->require_subcommand(1);
    args->backup = flash->add_subcommand(
        "backup", "dump a flash part into DIR (<model>_update.img, <model>_var.tar.gz or <model>.all)");
    args->backup->add_option("PART", args->part, "update, var or all")
        ->required()
        ->check(CLI::IsMember({"update", "var", "all"}));
    args->backup->add_option("DIR", args->path, "folder on this PC")->required();
    args->restore = flash->add_subcommand(
        "restore", "write /var (var: *.gz) or firmware and /var (all: *.all) back; the receiver reboots");
    args->restore->add_option("PART", args->part, "var or all")->required()->check(CLI::IsMember({"var", "all"}));
    args->restore->add_option("FILE", args->path, "backup file")->required();
}

}  // namespace

// The order of these calls sets the order of the subcommands' names in the error messages.
void AddBackupCommands(CCliCommands& commands)
{
    AddChannelCommands(commands);
    AddFlashCommands(commands);
}

}  // namespace boxdeck
