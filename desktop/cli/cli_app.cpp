/*
 * RunCli builds the CLI11 tree of global options and registered subcommand groups, parses argv and
 * turns parse errors, a missing subcommand or leftover words into usage errors. Only after a clean
 * parse does it resolve the password, build the terminal operator and the desk, and run the one
 * named subcommand. allow_extras is set after the groups are registered, so leftovers collect on
 * the top node, where ReportLeftovers can name them. The exit status is either the usage code or
 * whatever the subcommand's run function returned.
 */
#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include "cli/cli_commands.h"
#include "cli/cli_desk.h"
#include "cli/terminal_operator.h"

namespace boxdeck {
namespace {

// Joins names with ", "; an empty list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// What is left over after parsing: an unknown subcommand is named with the list of the
// known ones; anything else is an argument nothing took.
int ReportLeftovers(const CLI::App& app, const CCliCommands& commands, std::FILE* err)
{
    // remaining(true) also gathers words that a subcommand left over, not only the top-level ones.
    const std::vector<std::string> left = app.remaining(true);
    const bool named = app.get_subcommands().size() > 0;
    // With "chanels", the first leftover word is named as an unknown subcommand; "--bogus" alone
    // asks for a subcommand; with "channels backup DIR extra", "extra" is reported as not
    // expected.
    if (!named && !left.empty() && !left.front().starts_with('-'))
        std::fprintf(err, "Unknown subcommand \"%s\"; the subcommands are: %s\n", left.front().c_str(),
                     JoinNames(commands.Names()).c_str());
    else if (!named)
        std::fprintf(err, "A subcommand is required: one of %s\n", JoinNames(commands.Names()).c_str());
    else
        std::fprintf(err, "Not expected: %s\n", JoinNames(left).c_str());
    std::fprintf(err, "Run with --help for more information.\n");
    return kExitUsage;
}

}  // namespace

int RunCli(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    CLI::App app{"boxdeck-cli: Boxdeck's flows on a terminal. The receiver and its root password come from "
                 "\"Boxdeck.ini\" in the working directory, else in ~/.config/boxdeck (where the window started "
                 "from the menu keeps it); --address and the password options override them. \"model.ini\" "
                 "comes from the working directory, else from the installed data folder. Log lines go to "
                 "standard output; \"Error:\" and \"Info:\" boxes, questions and progress to standard error."};
    // The parse accepts zero or one subcommand; zero is reported by ReportLeftovers with the list
    // of names.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("boxdeck-cli ") + BOXDECK_VERSION);
    // Options a subcommand does not know go up to the global ones, so --address may stand
    // after the subcommand's name as well as before it.
    app.fallthrough();
    CliGlobalOptions options;
    // The validator rejects anything that is not a dotted IPv4 address during the parse.
    app.add_option("--address", options.address, "receiver address")->check(kIpv4Address);
    CLI::Option* password =
        app.add_option("--password", options.password,
                       "receiver root password (given empty: an empty password); seen by others in the process "
                       "list, so prefer the two below");
    // Giving both --password and --password-file is a parse error.
    app.add_option("--password-file", options.passwordFile, "the password is this file's first line")
        ->excludes(password);
    app.add_flag("--yes", options.assumeYes,
                 "answer yes to every question; without it questions are asked on a terminal (y/N) and "
                 "answered no elsewhere");
    app.add_flag("-v,--verbose", options.verbose, "say which settings file, catalogue and password source are used");
    app.footer(std::string("Without a password option the password is $") + kPasswordVariable +
               ", else the settings file's; on a terminal with none known it is asked for, without echo.\n"
               "Exit status: 0 the flow reached its success end, 1 it failed or was refused, 2 a usage error, 130 "
               "a multi or fleet update stopped by Ctrl-C.");

    CCliCommands commands(app);
    AddCoreCommands(commands);
    AddBackupCommands(commands);
    AddSerialCommands(commands);
    AddMultibootCommands(commands);
    AddFleetCommands(commands);
    // Set after the subcommands, which would otherwise inherit it: extras are collected
    // here and reported below, an unknown subcommand by name.
    app.allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints help, version or the error and returns 0 for --help and --version, so
        // those succeed and every other parse error is a usage error.
        const int status = app.exit(error);
        return status == 0 ? kExitSuccess : kExitUsage;
    }
    if (app.get_subcommands().empty() || !app.remaining(true).empty())
        return ReportLeftovers(app, commands, err);
    std::optional<GivenPassword> given;
    // A password file that cannot be read is a usage error, reported before any receiver is
    // contacted.
    if (std::string why; FindGivenPassword(options, given, why) != 0) {
        std::fprintf(err, "%s\nRun with --help for more information.\n", why.c_str());
        return kExitUsage;
    }

    CTerminalOperator op(out, err, options.assumeYes);
    CCliDesk desk(op, options, given, err);
    const int status = commands.RunParsed(desk, op);
    // This runs whatever status the flow returned.
    op.FinishProgressLine();
    return status;
}

}  // namespace boxdeck
