#pragma once
// boxdeck-cli's subcommands. A group of subcommands lives in a file of its own with one
// registration function, declared below and called once from RunCli:
//
//   void AddChannelCommands(CCliCommands& commands)
//   {
//       auto options = std::make_shared<std::string>();   // outlives the parse
//       CLI::App* backup = commands.Add("channel-backup", "back up the channel lists",
//           [options](CCliDesk& desk, CTerminalOperator& op) {
//               op.QueueFolderAnswer(*options);
//               return ExitFor(OnChannelBackup(desk.Desk()));
//           });
//       backup->add_option("FOLDER", *options, "where the archive goes")->required();
//   }
//
// The global options (--address, --password, --yes) are taken before or after the
// subcommand's name; a subcommand adds only its own.
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"
#include "cli/cli_desk.h"
#include "cli/terminal_operator.h"

namespace boxdeck {

// What a subcommand does once the command line named it: an exit status (cli_app.h).
using CliRun = std::function<int(CCliDesk& desk, CTerminalOperator& op)>;

// A flow's result as an exit status: 0 success, anything else failed.
inline int ExitFor(int result) { return result == 0 ? kExitSuccess : kExitFailed; }

class CCliCommands {
public:
    explicit CCliCommands(CLI::App& app) : m_app(app) {}

    // A new subcommand; add its options and arguments to the node returned.
    CLI::App* Add(const std::string& name, const std::string& description, CliRun run);

    // The subcommand's names, in the order they were added.
    std::vector<std::string> Names() const;
    // Runs the subcommand the command line named; kExitUsage when it named none.
    int RunParsed(CCliDesk& desk, CTerminalOperator& op) const;

private:
    CLI::App& m_app;
    std::vector<std::pair<CLI::App*, CliRun>> m_commands;
};

// --- registration, one function per file ----------------------------------------------
// header, scan, update, password, save (cli/core_commands.cpp)
void AddCoreCommands(CCliCommands& commands);
// channels backup|restore, flash backup|restore (cli/backup_commands.cpp)
void AddBackupCommands(CCliCommands& commands);
// serial IMAGE --port DEV [--baud N] (cli/serial_command.cpp)
void AddSerialCommands(CCliCommands& commands);
// multiboot, image, reboot, swap, mmc (cli/multiboot_cli.cpp)
void AddMultibootCommands(CCliCommands& commands);
// inventory; the update's fleet options are added by AddFleetUpdateOptions (cli/fleet_cli.cpp)
void AddFleetCommands(CCliCommands& commands);

}  // namespace boxdeck
