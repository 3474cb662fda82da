/*
 * Turns the global options into the desk's state. The settings file is read first, and then a
 * given address or password overrides what it held. Each flow first calls RequireReceiver, which
 * refuses to run without an address and asks once for a missing password on a terminal.
 * FindGivenPassword picks the password source before the desk is built, and ParseAddress serves
 * both the parse-time validator and the constructor.
 */
#include "cli/cli_desk.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>

#include "cli/cli_app.h"
#include "receiver/probe.h"
#include "settings/data_files.h"

namespace boxdeck {
namespace {

// -v lines: what the command works with, on standard error beside the boxes.
void Say(std::FILE* err, const std::string& line)
{
    std::fprintf(err, "boxdeck-cli: %s\n", line.c_str());
}

}  // namespace

std::optional<Ipv4Octets> ParseAddress(const std::string& text)
{
    in_addr parsed{};
    // inet_pton returns 1 only for a complete dotted quad, so "192.168.1" or a host name gives
    // nullopt.
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&parsed.s_addr);
    return Ipv4Octets{bytes[0], bytes[1], bytes[2], bytes[3]};
}

const CLI::Validator kIpv4Address(
    [](std::string& text) { return ParseAddress(text) ? std::string() : "not a dotted IPv4 address: " + text; },
    "A.B.C.D");

int FindGivenPassword(const CliGlobalOptions& options, std::optional<GivenPassword>& given, std::string& why)
{
    // --password wins even when it is given empty, then --password-file, then the environment
    // variable; with none of them, given stays empty and 0 is still returned.
    if (options.password) {
        given = GivenPassword{*options.password, "--password"};
        return 0;
    }
    if (!options.passwordFile.empty()) {
        std::ifstream file(options.passwordFile, std::ios::binary);
        std::string line;
        // An empty file fails getline with eof set and gives an empty password; only a file that
        // cannot be opened or read otherwise is an error.
        if (!file || (!std::getline(file, line) && !file.eof())) {
            why = "cannot read the password file " + options.passwordFile;
            return -1;
        }
        // Removes the carriage return from a file saved with CRLF line endings.
        if (line.ends_with('\r'))
            line.pop_back();
        given = GivenPassword{line, "--password-file " + options.passwordFile};
        return 0;
    }
    if (const char* variable = std::getenv(kPasswordVariable))
        given = GivenPassword{variable, std::string("$") + kPasswordVariable};
    return 0;
}

CCliDesk::CCliDesk(CTerminalOperator& op, const CliGlobalOptions& options, const std::optional<GivenPassword>& given,
                   std::FILE* err)
    : m_op(op), m_err(err), m_verbose(options.verbose),
      m_settingsFile(FindSettingsFileIn(kSettingsFileName, SettingsFolders())),
      m_ftp(op, m_state),
      m_desk{m_state, op, m_catalogue, m_ftp,
             [](std::string_view address, std::string& text, IMessagePump& pump) {
                 return ProbeReceiver(address, text, pump);
             }}
{
    for (const std::string& note : LoadSettings(m_settings, m_settingsFile))
        op.AppendLog(note);
    for (const std::string& note : LoadStartupCatalogue(m_catalogue, ""))
        op.AppendLog(note);
    if (const std::string notice = CatalogueStartupNotice(m_catalogue); !notice.empty())
        op.AppendLog(notice);
    // The settings come first, so the command-line values below override them.
    m_state.receiverAddress = m_settings.address;
    m_state.password = m_settings.password;
    m_receiverKnown = m_settings.addressRead || options.address.has_value();
    m_passwordKnown = m_settings.passwordRead || given.has_value();
    if (options.address)
        m_state.receiverAddress = *ParseAddress(*options.address);
    if (given)
        m_state.password = given->text;
    // The multi start address begins at the receiver address, including an address given on the
    // command line.
    m_state.multiStartAddress = m_state.receiverAddress;
    if (m_verbose)
        SayWhatWasUsed(given);
}

void CCliDesk::SayWhatWasUsed(const std::optional<GivenPassword>& given)
{
    std::error_code error;
    // The error_code form reports a failing check as a missing file instead of throwing.
    if (std::filesystem::exists(m_settingsFile, error)) {
        Say(m_err, "settings: " + m_settingsFile.string());
    } else {
        std::string places;
        for (const std::filesystem::path& folder : SettingsFolders())
            places += (places.empty() ? "" : ", ") + folder.string();
        Say(m_err, std::string("settings: no ") + kSettingsFileName + " (looked in " + places + "); save writes " +
                       m_settingsFile.string());
    }
    for (const std::string& line : DescribeDataFiles({kModelCatalogueFileName}))
        Say(m_err, line);
    if (given)
        Say(m_err, "password: from " + given->source);
    else if (m_settings.passwordRead)
        Say(m_err, "password: from " + m_settingsFile.string());
}

int CCliDesk::RequireReceiver()
{
    if (!m_receiverKnown) {
        std::fprintf(m_err,
                     "No receiver given: name it with --address A.B.C.D, or remember it once with\n"
                     "  boxdeck-cli --address A.B.C.D save\n"
                     "Run with --help for more information.\n");
        return kExitUsage;
    }
    return RequirePassword();
}

int CCliDesk::RequirePassword()
{
    if (m_passwordKnown)
        return 0;
    // Marked as known before asking, so a second call never asks again, even after a refused
    // prompt.
    m_passwordKnown = true;
    // When no question can be asked, the password already in the state is kept.
    if (!m_op.CanAsk()) {
        if (m_verbose)
            Say(m_err, "password: none given, an empty one is sent");
        return 0;
    }
    const std::string whose = m_receiverKnown ? "root@" + FormatAddress(m_state.receiverAddress) : "root";
    const std::optional<std::string> typed = m_op.AskSecret("Password for " + whose + " (empty for none): ");
    // No typed answer fails the command; an empty one is accepted as an empty password.
    if (!typed)
        return kExitFailed;
    m_state.password = *typed;
    return 0;
}

}  // namespace boxdeck
