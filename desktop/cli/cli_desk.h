#pragma once
// The desk of one boxdeck-cli command: the window's fields, "Boxdeck.ini" and "model.ini"
// from the working directory, and the services the flows take.
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/desk.h"
#include "cli/terminal_operator.h"
#include "receiver/ftp_transfer.h"
#include "settings/model_catalogue.h"
#include "settings/settings_file.h"

namespace boxdeck {

// The options every subcommand takes, before or after its name.
struct CliGlobalOptions {
    std::optional<std::string> address;
    std::optional<std::string> password;   // given, even empty, it replaces the remembered one
    bool assumeYes = false;
};

// "A.B.C.D" as four octets, or nothing.
std::optional<Ipv4Octets> ParseAddress(const std::string& text);
// CLI11 check: a dotted IPv4 address.
extern const CLI::Validator kIpv4Address;

class CCliDesk {
public:
    CCliDesk(CTerminalOperator& op, const CliGlobalOptions& options);
    CCliDesk(const CCliDesk&) = delete;
    CCliDesk& operator=(const CCliDesk&) = delete;

    CDesk& Desk() { return m_desk; }
    DeskState& State() { return m_state; }
    Settings& StoredSettings() { return m_settings; }
    const ModelCatalogue& Catalogue() const { return m_catalogue; }

private:
    DeskState m_state;
    Settings m_settings;
    ModelCatalogue m_catalogue;
    CFtpTransfer m_ftp;
    CDesk m_desk;
};

}  // namespace boxdeck
