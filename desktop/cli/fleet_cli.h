#pragma once
// boxdeck-cli's fleet options and commands: "update --hosts FILE", "--parallel N",
// "--report FILE" and "inventory".
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/cli_desk.h"
#include "cli/terminal_operator.h"

namespace boxdeck {

struct FleetCliOptions {
    std::string hostsFile;
    int parallel = 1;
    std::string reportFile;   // "-": standard output (the log then goes to standard error)
};

// Adds --hosts, --parallel and --report to the update subcommand; --hosts excludes `multi`.
void AddFleetUpdateOptions(CLI::App* update, CLI::Option* multi, FleetCliOptions& options);
// True when the update runs as a fleet: from a hosts file, several at once, or reported.
bool IsFleetUpdate(const FleetCliOptions& options);
// The fleet update to its end: the exit status (0 only when every receiver was flashed,
// 130 after a stop request, 2 for a hosts file with bad lines).
int RunFleetUpdateCommand(CCliDesk& cli, CTerminalOperator& op, const FleetCliOptions& options,
                          const std::string& image, const std::optional<Ipv4Octets>& multiStart);

}  // namespace boxdeck
