#include "backup/desk_steps.h"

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

}  // namespace boxdeck
