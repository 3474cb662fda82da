#include "update/update_driver.h"

#include <cstdio>

#include "app/stop_request.h"
#include "receiver/ip_scan.h"
#include "update/fleet_update.h"
#include "update/image_header.h"
#include "update/model_check.h"

namespace boxdeck {
namespace {

constexpr char kImageFilter[] = "updating file (*.img)|*.img||";
constexpr char kClosingHint[] = "# You can close the window of Auto updater";
constexpr char kWaitForDone[] = "# Wait until \"done\" is shown on the front LED of your receiver";
const std::string kDashes34(34, '-');
const std::string kDashes32(32, '-');

int UpdateFoundReceivers(CDesk& desk, const std::string& imagePath)
{
    desk.op.AppendLog(">Scanning");
    const Ipv4Octets start = desk.state.multiStartAddress;
    ScanForReceivers(desk.op, desk.state, start[0], start[1], start[2], start[3], kMultiUpdateLastHost);
    const std::vector<Ipv4Octets> found = desk.state.foundReceivers;
    if (found.empty())
        return -1;   // the scan has logged and shown its summary
    const int count = static_cast<int>(found.size());
    std::vector<Ipv4Octets> addresses;
    std::vector<UpdateOutcome> outcomes(found.size());
    int passed = 0;
    for (int i = 0; i < count; ++i) {
        desk.op.AppendLog("");
        desk.op.AppendLog("# Multi(" + std::to_string(i + 1) + "/" + std::to_string(count) + ") Start");
        addresses.push_back({start[0], start[1], start[2], found[i][3]});
        // A receiver that fails is passed over; its own lines say why, the summary repeats it.
        if (StopRequested())
            outcomes[i] = {UpdateResult::Failed, std::nullopt, "stopped before its update began"};
        else if (AutoUpdateReceiver(desk, imagePath, addresses.back(), &outcomes[i]) == 0)
            ++passed;
        if (!desk.state.dryRun)   // a dry run started nothing the next receiver must wait for
            PumpingSleep(desk.op, kMultiUpdatePauseMs);
    }
    if (desk.state.dryRun) {
        desk.op.AppendLog("# Dry run: " + std::to_string(passed) + " of " + std::to_string(count) +
                          " receivers would be updated");
        return passed == count ? 0 : -1;
    }
    LogMultiClosing(desk.op, count);
    return ReportFleetOutcomes(desk.op, addresses, outcomes);
}

int UpdateOneReceiver(CDesk& desk, const std::string& imagePath)
{
    if (AutoUpdateReceiver(desk, imagePath, desk.state.receiverAddress) != 0)
        return -1;   // the failing step has told the operator
    if (desk.state.dryRun)
        return 0;    // the plan is the end
    desk.op.AppendLog("# Single-upgrade finished");
    desk.op.AppendLog(kClosingHint);
    desk.op.AppendLog(kWaitForDone);
    desk.op.AppendLog(kDashes34);
    return 0;
}

}  // namespace

void LogMultiClosing(COperator& op, int found)
{
    op.AppendLog(kDashes34);
    op.AppendLog("# Multi-upgrade finished(" + std::to_string(found) + ")");
    op.AppendLog(kClosingHint);
    op.AppendLog(kWaitForDone);
    op.AppendLog(kDashes32);
}

int RunUpdate(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const CBusyScope busy(desk.op);
    if (CheckPasswordToSend(desk) != 0)
        return -1;
    const bool multi = desk.state.multiUpdate != 0;
    if (!multi) {
        const std::string address = FormatAddress(desk.state.receiverAddress);
        std::string hardwareAddress;
        if (desk.probe(address, hardwareAddress, desk.op) != 0) {
            desk.op.AppendLog("Error: Failed to connect to the " + address);
            return -1;
        }
    }
    const std::optional<std::string> imagePath = desk.op.ChooseOpenFile(kImageFilter);
    if (!imagePath)
        return -1;
    if (ReadImageHeader(*imagePath, desk.catalogue, desk.op, desk.state) == kImageHeaderError) {
        ImageLayoutHolds(desk, *imagePath);   // says why when the file tells it: a device, a cut header
        desk.op.AppendLog("> This is wrong image");
        return -1;
    }
    // Before a scan or a model check: the receiver's flash tool would refuse it anyway,
    // and a damaged image must not reach a receiver at all.
    if (!ImageLayoutHolds(desk, *imagePath) || !ImageDataWhole(desk.op, *imagePath))
        return -1;
    desk.op.PumpPendingMessages();
    return multi ? UpdateFoundReceivers(desk, *imagePath) : UpdateOneReceiver(desk, *imagePath);
}

}  // namespace boxdeck
