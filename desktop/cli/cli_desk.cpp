#include "cli/cli_desk.h"

#include <arpa/inet.h>

#include "receiver/probe.h"

namespace boxdeck {

std::optional<Ipv4Octets> ParseAddress(const std::string& text)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&parsed.s_addr);
    return Ipv4Octets{bytes[0], bytes[1], bytes[2], bytes[3]};
}

const CLI::Validator kIpv4Address(
    [](std::string& text) { return ParseAddress(text) ? std::string() : "not a dotted IPv4 address: " + text; },
    "A.B.C.D");

CCliDesk::CCliDesk(CTerminalOperator& op, const CliGlobalOptions& options)
    : m_ftp(op, m_state),
      m_desk{m_state, op, m_catalogue, m_ftp,
             [](std::string_view address, std::string& text, IMessagePump& pump) {
                 return ProbeReceiver(address, text, pump);
             }}
{
    for (const std::string& note : LoadStartupFiles(m_settings, m_catalogue, ""))
        op.AppendLog(note);
    if (const std::string notice = CatalogueStartupNotice(m_catalogue); !notice.empty())
        op.AppendLog(notice);
    m_state.receiverAddress = m_settings.address;
    m_state.password = m_settings.password;
    if (options.address)
        m_state.receiverAddress = *ParseAddress(*options.address);
    if (options.password)
        m_state.password = *options.password;
    m_state.multiStartAddress = m_state.receiverAddress;
}

}  // namespace boxdeck
