/*
 * Keeps each subcommand node paired with its run function, in the order Add was called. Names
 * reads that list, and RunParsed runs the first pair whose node the parse marked.
 */
#include "cli/cli_commands.h"

namespace boxdeck {

CLI::App* CCliCommands::Add(const std::string& name, const std::string& description, CliRun run)
{
    CLI::App* subcommand = m_app.add_subcommand(name, description);
    m_commands.emplace_back(subcommand, std::move(run));
    return subcommand;
}

std::vector<std::string> CCliCommands::Names() const
{
    std::vector<std::string> names;
    for (const auto& [subcommand, run] : m_commands)
        names.push_back(subcommand->get_name());
    return names;
}

int CCliCommands::RunParsed(CCliDesk& desk, CTerminalOperator& op) const
{
    for (const auto& [subcommand, run] : m_commands)
        if (subcommand->parsed())
            return run(desk, op);
    return kExitUsage;
}

}  // namespace boxdeck
