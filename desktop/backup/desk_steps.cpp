/*
 * Probes a receiver before a backup flow touches it, and words a failed remote step in the desk's
 * log.
 */
#include "backup/desk_steps.h"

#include "receiver/telnet_session.h"

namespace boxdeck {

bool ReceiverAnswers(CDesk& desk, const Ipv4Octets& address, bool clearImages)
{
    const std::string text = FormatAddress(address);
    std::string hardwareAddress;
    if (desk.probe(text, hardwareAddress, desk.op) == 0)
        return true;
    desk.op.AppendLog("Error: Failed to connect to the " + text);
    desk.state.multibootStatus = "Multiboot not installed";
    desk.state.multiButtons.remove = false;
    if (clearImages) {
        desk.state.selectionCaption = " - No Select         ";
        desk.state.firmwareList.clear();
    }
    desk.op.ExchangeData(false);
    return false;
}

void SayStepFailed(CDesk& desk, std::size_t from, int result, const Ipv4Octets& address, std::string_view step)
{
    // Only a socket error can already have been explained by the session; any other result is
    // worded by TelnetFailureText.
    if (result != kTelnetSocketError) {
        desk.op.AppendLog(TelnetFailureText(result));
        return;
    }
    // An "Error" line logged since `from` means the session already gave its reason, so nothing
    // more is added; otherwise the closed connection is reported.
    const std::vector<std::string>& log = desk.op.LogLines();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].starts_with("Error"))
            return;
    desk.op.AppendLog("Error: the connection to " + FormatAddress(address) + " was lost during " + std::string(step));
}

}  // namespace boxdeck
