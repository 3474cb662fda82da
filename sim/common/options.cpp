/*
 * Builds a CLI11 parser whose options write straight into the caller's BoxsimOptions, so any flag
 * left out keeps the field's default. Parsing either returns Run or throws a ParseError. app.exit
 * turns that error into text in two local streams, so the caller decides where to print it. An
 * exit code of zero means help was asked for.
 */
#include "common/options.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace boxsim {

ParseResult ParseOptions(int argc, const char* const* argv, BoxsimOptions& options, std::string& message)
{
    CLI::App app{"boxsim: an emulated receiver (telnet with a busybox shell, FTP) on one address"};
    // --root is the only required flag, and CLI11 rejects a path that is not an existing directory
    // before anything starts.
    app.add_option("--root", options.rootDir, "the receiver's root file system")->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--address", options.address, "IPv4 address both servers listen on")
        ->check(CLI::ValidIPV4);
    // Both ports are checked to lie in 0..65535, so a value like 70000 fails the parse instead of
    // being truncated later.
    app.add_option("--telnet-port", options.telnetPort, "telnet port")->check(CLI::Range(0, 65535));
    app.add_option("--ftp-port", options.ftpPort, "FTP port")->check(CLI::Range(0, 65535));
    app.add_option("--hostname", options.hostname, "name in the login prompt");
    app.add_option("--password", options.password, "root password, written into the root at start");
    // A negative model number is rejected here, so a set model is always zero or more.
    app.add_option("--model", options.model, "model number, written into /proc/bus/dbox at start")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--faults", options.faultsFile, "fault script, one fault a line")
        ->check(CLI::ExistingFile);
    app.add_option("--journal", options.journalFile, "file that receives every command line and FTP command");
    app.add_option("--ready-file", options.readyFile, "file created once both servers listen");

    std::ostringstream out, err;
    try {
        app.parse(argc, argv);
        return ParseResult::Run;
    } catch (const CLI::ParseError& e) {
        // Help goes to `out` and errors go to `err`, and only one of them is filled, so the result
        // picks the stream that matches the exit code.
        const bool help = app.exit(e, out, err) == 0;
        message = help ? out.str() : err.str();
        return help ? ParseResult::Help : ParseResult::Error;
    }
}

}  // namespace boxsim
