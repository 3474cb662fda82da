#include "cli/cli_app.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <map>

#include "cli/terminal_operator.h"
#include "receiver/ftp_transfer.h"
#include "receiver/ip_scan.h"
#include "receiver/password_change.h"
#include "receiver/probe.h"
#include "settings/model_catalogue.h"
#include "settings/settings_file.h"
#include "update/image_header.h"
#include "update/update_driver.h"

namespace boxdeck {
namespace {

struct CliOptions {
    std::string address, password;
    bool assumeYes = false;
    std::string image;
    std::string option = "default-settings";
    std::string multiStart;
    std::string scanStart;
    std::string newPassword;
    std::optional<std::string> confirmPassword;
};

std::optional<Ipv4Octets> ParseAddress(const std::string& text)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&parsed.s_addr);
    return Ipv4Octets{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// CLI11 check: a dotted IPv4 address.
const CLI::Validator kIpv4Address(
    [](std::string& text) { return ParseAddress(text) ? std::string() : "not a dotted IPv4 address: " + text; },
    "A.B.C.D");

const std::map<std::string, UpdateOption> kUpdateOptions{
    {"factory-reset", UpdateOption::FactoryReset},
    {"default-settings", UpdateOption::DefaultSettings},
    {"update-only", UpdateOption::UpdateOnly},
};

// The desk of one command: the window's fields, the files it loaded, its services.
class CCliDesk {
public:
    CCliDesk(CTerminalOperator& op, const CliOptions& options)
        : m_op(op), m_ftp(op, m_state),
          m_desk{m_state, op, m_catalogue, m_ftp,
                 [](std::string_view address, std::string& text, IMessagePump& pump) {
                     return ProbeReceiver(address, text, pump);
                 }}
    {
        LoadSettings(m_settings, kSettingsFileName);
        LoadModelCatalogue(m_catalogue, kModelCatalogueFileName);
        m_state.receiverAddress = m_settings.address;
        m_state.password = m_settings.password;
        if (!options.address.empty())
            m_state.receiverAddress = *ParseAddress(options.address);
        if (!options.password.empty())
            m_state.password = options.password;
        m_state.multiStartAddress = m_state.receiverAddress;
    }

    CDesk& Desk() { return m_desk; }
    DeskState& State() { return m_state; }
    Settings& StoredSettings() { return m_settings; }
    const ModelCatalogue& Catalogue() const { return m_catalogue; }

private:
    CTerminalOperator& m_op;
    DeskState m_state;
    Settings m_settings;
    ModelCatalogue m_catalogue;
    CFtpTransfer m_ftp;
    CDesk m_desk;
};

int ExitFor(int result) { return result == 0 ? kExitSuccess : kExitFailed; }

int RunHeader(CCliDesk& desk, CTerminalOperator& op, const CliOptions& options)
{
    const std::string model = ReadImageHeader(options.image, desk.Catalogue(), op, desk.State());
    if (model == kImageHeaderError) {
        op.AppendLog("> This is wrong image");
        return kExitFailed;
    }
    return kExitSuccess;
}

int RunScan(CCliDesk& desk, CTerminalOperator& op, const CliOptions& options)
{
    const Ipv4Octets start = *ParseAddress(options.scanStart);
    return ExitFor(ScanForReceivers(op, desk.State(), start[0], start[1], start[2], start[3], kMultiUpdateLastHost));
}

int RunUpdateCommand(CCliDesk& desk, CTerminalOperator& op, const CliOptions& options)
{
    DeskState& state = desk.State();
    state.updateOption = kUpdateOptions.at(options.option);
    if (!options.multiStart.empty()) {
        state.multiUpdate = 1;
        state.multiStartAddress = *ParseAddress(options.multiStart);
    }
    op.QueueFileAnswer(options.image);
    return ExitFor(RunUpdate(desk.Desk()));
}

int RunPassword(CCliDesk& desk, CTerminalOperator&, const CliOptions& options)
{
    desk.State().newPassword = options.newPassword;
    desk.State().confirmPassword = options.confirmPassword.value_or(options.newPassword);
    return ExitFor(OnChangePassword(desk.Desk()));
}

int RunSave(CCliDesk& desk, CTerminalOperator& op, const CliOptions&)
{
    return ExitFor(SaveLoginData(desk.State(), desk.StoredSettings(), op, kSettingsFileName));
}

}  // namespace

int RunCli(int argc, char** argv, std::FILE* out, std::FILE* progressOut)
{
    CLI::App app{"boxdeck-cli: Boxdeck's flows on a terminal. Reads \"Boxdeck.ini\" and \"model.ini\" from the "
                 "working directory; --address and --password override the remembered receiver."};
    app.require_subcommand(1);
    CliOptions options;
    app.add_option("--address", options.address, "receiver address")->check(kIpv4Address);
    app.add_option("--password", options.password, "receiver root password");
    app.add_flag("--yes", options.assumeYes, "answer yes to every question");

    auto* header = app.add_subcommand("header", "show an update image's header");
    header->add_option("IMAGE", options.image, "update image (*.img)")->required();

    auto* scan = app.add_subcommand("scan", "find receivers from A.B.C.D up to A.B.C.254");
    scan->add_option("START", options.scanStart, "first address")->required()->check(kIpv4Address);

    auto* update = app.add_subcommand("update", "update the receiver's firmware, or every receiver found");
    update->add_option("IMAGE", options.image, "update image (*.img)")->required();
    update->add_option("--option", options.option, "what happens to the receiver's settings")
        ->check(CLI::IsMember({"factory-reset", "default-settings", "update-only"}));
    update->add_option("--multi", options.multiStart, "update every receiver found from this address up to .254")
        ->check(kIpv4Address);

    auto* password = app.add_subcommand("password", "change the receiver's root password");
    password->add_option("NEW", options.newPassword, "new password")->required();
    password->add_option("--confirm", options.confirmPassword, "the confirmation box (default: NEW)");

    auto* save = app.add_subcommand("save", "remember address and password in Boxdeck.ini");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitSuccess : kExitUsage;
    }

    CTerminalOperator op(out, progressOut, options.assumeYes);
    CCliDesk desk(op, options);
    using Command = int (*)(CCliDesk&, CTerminalOperator&, const CliOptions&);
    const std::pair<CLI::App*, Command> commands[] = {
        {header, RunHeader}, {scan, RunScan}, {update, RunUpdateCommand}, {password, RunPassword}, {save, RunSave},
    };
    for (const auto& [subcommand, run] : commands)
        if (subcommand->parsed()) {
            const int status = run(desk, op, options);
            op.FinishProgressLine();
            return status;
        }
    return kExitUsage;
}

}  // namespace boxdeck
