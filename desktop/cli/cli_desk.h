#pragma once
// The desk of one boxdeck-cli command: the window's fields, "Boxdeck.ini" (the working
// directory's, else the user folder's), "model.ini", and the services the flows take.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/desk.h"
#include "cli/terminal_operator.h"
#include "receiver/ftp_transfer.h"
#include "settings/model_catalogue.h"
#include "settings/settings_file.h"

namespace boxdeck {

// The environment variable that gives the receiver's root password.
inline constexpr char kPasswordVariable[] = "BOXDECK_PASSWORD";

// The options every subcommand takes, before or after its name.
struct CliGlobalOptions {
    std::optional<std::string> address;
    std::optional<std::string> password;   // given, even empty, it replaces the remembered one
    std::string passwordFile;              // its first line is the password
    bool assumeYes = false;
    bool verbose = false;
};

// A password and where it came from ("--password", "--password-file FILE", the variable).
struct GivenPassword {
    std::string text;
    std::string source;
};

// The password the command line or the environment gives, in that order: --password,
// --password-file (its first line), $BOXDECK_PASSWORD. Nothing when none gives one; -1
// with the reason in `why` when the file cannot be read.
int FindGivenPassword(const CliGlobalOptions& options, std::optional<GivenPassword>& given, std::string& why);

// "A.B.C.D" as four octets, or nothing.
std::optional<Ipv4Octets> ParseAddress(const std::string& text);
// CLI11 check: a dotted IPv4 address.
extern const CLI::Validator kIpv4Address;

class CCliDesk {
public:
    // `given` is the password FindGivenPassword found; -v lines go to `err`.
    CCliDesk(CTerminalOperator& op, const CliGlobalOptions& options, const std::optional<GivenPassword>& given,
             std::FILE* err);
    CCliDesk(const CCliDesk&) = delete;
    CCliDesk& operator=(const CCliDesk&) = delete;

    CDesk& Desk() { return m_desk; }
    DeskState& State() { return m_state; }
    Settings& StoredSettings() { return m_settings; }
    const ModelCatalogue& Catalogue() const { return m_catalogue; }
    // The settings file that was read, or where a save puts one.
    const std::filesystem::path& SettingsFile() const { return m_settingsFile; }

    // For a command that talks to the receiver: kExitUsage, after saying how to name one,
    // when neither --address nor the settings file does; kExitFailed when the password
    // question on the terminal was broken off; else 0, the password asked for (echo off)
    // on a terminal when no source gave one.
    int RequireReceiver();
    // The password part of RequireReceiver alone, for commands that find their receivers.
    int RequirePassword();

private:
    void SayWhatWasUsed(const std::optional<GivenPassword>& given);

    CTerminalOperator& m_op;
    std::FILE* m_err;
    bool m_verbose;
    std::filesystem::path m_settingsFile;
    bool m_receiverKnown = false;
    bool m_passwordKnown = false;
    DeskState m_state;
    Settings m_settings;
    ModelCatalogue m_catalogue;
    CFtpTransfer m_ftp;
    CDesk m_desk;
};

}  // namespace boxdeck
