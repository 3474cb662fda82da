// Detection, the automatic search, installation and removal of multiboot.
#include "multiboot/multiboot_flows.h"

#include <filesystem>

#include "multiboot/image_name.h"
#include "multiboot/multiboot_commands.h"
#include "multiboot/multiboot_page.h"
#include "multiboot/multiboot_waits.h"
#include "receiver/desk_session.h"
#include "receiver/ftp_transfer.h"
#include "receiver/leftover_files.h"
#include "receiver/telnet_session.h"
#include "settings/data_files.h"

namespace boxdeck {
namespace {

// (">>", Usb) gives ">>USB"; with an `after`, (" Multi -> Position -> ", Usb, " Set") gives "
// Multi -> Position -> USB Set".
std::string LocationText(const char* before, StorageLocation location, const char* after = "")
{
    return std::string(before) + LocationName(location) + after;
}

StorageLocation NextInCycle(StorageLocation location)
{
    // Steps HDD, USB, MMC and back to HDD; a value that is not a location counts as HDD and steps
    // to USB. The cast back relies on the enum values 0 to 2.
    return static_cast<StorageLocation>((LocationIndex(location) + 1) % 3);
}

// The page shows `location` as the one looked at: its position label and log line, its
// radio checked, only its swap-size choice usable.
void ShowLocation(CDesk& desk, StorageLocation location)
{
    DeskState& state = desk.state;
    state.multibootStatus2 = LocationText(">>", location);
    desk.op.AppendLog(LocationText(" Multi -> Position -> ", location, " Set"));
    state.location = location;
    // swapChoiceEnabled is indexed like LocationIndex, so exactly the shown location's choice is
    // on.
    for (int i = 0; i < 3; ++i)
        state.multiButtons.swapChoiceEnabled[i] = i == LocationIndex(location);
}

// One try of the detection at `location`: lists its images into the firmware list and
// sets the page by the result. `message` is the line the flow logs for it.
int TryLocation(CDesk& desk, CDeskSession& session, StorageLocation location, std::string& message)
{
    DeskState& state = desk.state;
    ShowLocation(desk, location);
    state.multibootStatus = LocationText("MultiBoot Check ", location, "   ");
    // The page is written and pending messages are pumped before ListImages, so the location being
    // tried shows while the listing runs.
    desk.op.ExchangeData(false);
    desk.op.PumpPendingMessages();

    // Saved before the clears below, which empty both the list and the selection so that a failed
    // listing leaves nothing stale.
    const std::string selectedBefore = state.selectedFirmware;
    state.selectionCaption = kNoSelection;
    state.firmwareList.clear();
    state.selectedFirmware.clear();
    const int result = session.ListImages(location, state.firmwareList);

    DeskState::MultiButtons& buttons = state.multiButtons;
    // mmcFormat changes only on 0 or -1; other results leave it as it was.
    if (result == 0 || result == -1)
        buttons.mmcFormat = location == StorageLocation::Mmc;   // a blank card can be formatted
    if (result == 0) {
        message = LocationText("## Detected MultiBoot in ", location);
        state.multibootStatus = kInstalledStatus;
        buttons.remove = buttons.install = buttons.addFirmware = buttons.restoreFirmware = true;
        buttons.removeFirmware = buttons.renameFirmware = true;
    } else {
        message = result == -1 ? LocationText("Error: Not Detected MultiBoot in ", location)
                               : TelnetFailureText(result);
        // On failure only remove is switched off; the other buttons keep whatever they had.
        state.multibootStatus = kNotInstalledStatus;
        buttons.remove = false;
        state.swapSizeChoice = {0, 0, 0};
    }
    desk.op.ExchangeData(false);
    // The entry selected before the rebuild stays selected when it is still listed.
    if (!selectedBefore.empty()) {
        for (const std::string& entry : state.firmwareList) {
            // Matched by prefix: a selection "abc" picks the first entry beginning with it, which
            // may be "abcd", and a selection "(*) x" is kept only while x is still the active
            // image.
            if (entry.starts_with(selectedBefore)) {
                state.selectedFirmware = entry;
                break;
            }
        }
    }
    // 0 is a listing and -1 the not-detected case; anything else is a telnet failure.
    return result;
}

// The try's message, or for a broken connection the lines that say which.
void LogTryMessage(CDesk& desk, int result, const std::string& message)
{
    if (!ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::ListImages)))
        desk.op.AppendLog(message);
}

// The swap report that follows a detection; false when its connection broke (then said).
bool AppendSwapReport(CDesk& desk, CDeskSession& session, StorageLocation location)
{
    // Only kTelnetSocketError counts as broken; other swap report failures still return true.
    return !ReportLostConnection(desk, session.GetSwapInfo(location), MultibootStepName(MultibootCommand::GetSwapInfo));
}

}  // namespace

bool ReportLostConnection(CDesk& desk, int result, std::string_view step)
{
    // Only kTelnetSocketError counts as a lost connection. For it, two lines are logged and true
    // is returned, so callers log their own failure text only on false.
    if (result != kTelnetSocketError)
        return false;
    desk.op.AppendLog(TelnetFailureText(result));
    desk.op.AppendLog("Error: the connection to " + FormatAddress(desk.state.receiverAddress) + " ended during the " +
                      std::string(step));
    return true;
}

void RemoveUploads(CTelnetSession& session, const std::vector<std::string>& paths)
{
    // The receive limit is set from the current multiboot waits' receive value, labelled
    // "clean-up", before the files are removed.
    session.SetReceiveLimit(static_cast<int>(CurrentMultibootWaits().receive.count()), "clean-up");
    RemoveReceiverFiles(session, paths);
}

bool ImageNameIsFree(CDesk& desk, CTelnetSession& session, StorageLocation location, const std::string& name)
{
    // kTelnetFailed means the name is free and kTelnetOk means it is taken; any other result also
    // refuses the name, after reporting it.
    const int result = session.ImageExists(location, name);
    if (result == kTelnetFailed)
        return true;
    if (result == kTelnetOk)
        desk.op.Info(kNameTaken);
    else if (!ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::ImageExists)))
        desk.op.AppendLog(TelnetFailureText(result));
    return false;
}

bool ProbeMultibootReceiver(CDesk& desk, bool detection)
{
    desk.op.ExchangeData(true);
    const std::string address = FormatAddress(desk.state.receiverAddress);
    std::string hardwareAddress;
    // Any result of desk.probe other than -1 counts as a reachable receiver.
    if (desk.probe(address, hardwareAddress, desk.op) != -1)
        return true;
    desk.op.AppendLog("Error: Failed to connect to the " + address);
    desk.state.multibootStatus = kNotInstalledStatus;
    desk.state.multiButtons.remove = false;
    // A detection also empties the list, the selection and the caption, so no images remain shown
    // after a failed connect.
    if (detection) {
        desk.state.selectionCaption = kNoSelection;
        desk.state.firmwareList.clear();
        desk.state.selectedFirmware.clear();
    }
    desk.op.ExchangeData(false);
    return false;
}

const std::string& SelectedEntry(const CDesk& desk)
{
    // This is a reference into state; the flows copy it into a std::string before they clear
    // selectedFirmware.
    return desk.state.selectedFirmware;
}

int OnMultibootCheck(CDesk& desk)
{
    if (!ProbeMultibootReceiver(desk, true))
        return -1;
    const StorageLocation location = desk.state.location;
    // A location of None ends the check with -1 and no log line.
    if (!IsStorageLocation(location))
        return -1;
    const CBusyScope busy(desk.op);
    desk.state.multibootStatus.clear();
    CDeskSession session(desk, desk.state.receiverAddress);
    std::string message;
    const int result = TryLocation(desk, session, location, message);
    // When the swap report loses the connection, the try message is not logged; the report has
    // already logged the loss.
    if (result == 0 && !AppendSwapReport(desk, session, location)) {
        desk.op.ExchangeData(false);
        return -1;
    }
    LogTryMessage(desk, result, message);
    desk.op.ExchangeData(false);
    return result == 0 ? 0 : -1;
}

int OnMultibootAuto(CDesk& desk)
{
    if (!ProbeMultibootReceiver(desk, true))
        return -1;
    const CBusyScope busy(desk.op);
    // Starts at the page's location, or at HDD when none is set, and tries each location once:
    // starting at USB tries USB, then MMC, then HDD.
    const StorageLocation start =
        IsStorageLocation(desk.state.location) ? desk.state.location : StorageLocation::Hdd;
    CDeskSession session(desk, desk.state.receiverAddress);
    StorageLocation location = start;
    bool found = false;
    for (;;) {
        desk.state.multibootStatus.clear();
        std::string message;
        const int result = TryLocation(desk, session, location, message);
        LogTryMessage(desk, result, message);
        desk.op.ExchangeData(false);
        if (result == 0) {
            found = true;
            break;
        }
        // Any failure moves on, a wrong password or a socket error as well.
        location = NextInCycle(location);
        // Being back at the start means all three failed, so the page shows the starting location
        // as not installed.
        if (location == start) {
            ShowLocation(desk, start);
            desk.state.multibootStatus = kNotInstalledStatus;
            desk.op.ExchangeData(false);
            break;
        }
    }
    // `location` is now the found location or, when none was found, the start; the swap report
    // runs for it in both cases.
    desk.state.location = location;
    const bool reported = AppendSwapReport(desk, session, location);
    desk.op.ExchangeData(false);
    return found && reported ? 0 : -1;
}

int OnInstallMultiboot(CDesk& desk)
{
    // Unlike the other flows there is no probe here; the upload is the first contact with the
    // receiver.
    desk.op.ExchangeData(true);
    const StorageLocation location = desk.state.location;
    if (!IsStorageLocation(location)) {
        desk.op.MessageBox("Please select a support before the installation", "Error", MessageIcon::Info);
        return -1;
    }
    const CBusyScope busy(desk.op);
    desk.op.AppendLog("Uploading MultiBoot update file");
    // The working directory's package first, then the one the installation ships.
    std::error_code error;
    // FindDataFile chooses the package; absolute() gives the folder that the error line names when
    // the package is missing.
    const std::filesystem::path package = std::filesystem::absolute(FindDataFile(kMultibootPackage), error);
    if (error || !std::filesystem::is_regular_file(package, error)) {
        desk.op.AppendLog(std::string("Error: the multiboot package \"") + kMultibootPackage + "\" is missing: put it in " +
                          package.parent_path().string());
        return -1;
    }
    const Ipv4Octets& a = desk.state.receiverAddress;
    CDeskSession session(desk, desk.state.receiverAddress);
    // The package in the receiver's memory, and what tar made of it, go when the
    // installer did not run (it removes them itself when it did).
    const std::vector<std::string> unpacked = {kReceiverPackagePath, "/tmp/install", "/tmp/mbootpkg"};
    if (desk.ftp.FtpUpload(a[0], a[1], a[2], a[3], package.string(), kReceiverPackagePath, 0) != 0) {
        RemoveUploads(session, unpacked);
        return -1;   // the transfer has said why
    }
    const int result = InstallMultiboot(session, location, std::filesystem::file_size(package, error));
    // The same rule as the image add: success and kTelnetFailed leave the files in place, and any
    // other failure tries the clean-up.
    if (result != 0 && result != kTelnetFailed)
        RemoveUploads(session, unpacked);
    if (result != 0) {
        if (!ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::InstallMultiboot)))
            desk.op.AppendLog(result == -1 ? LocationText("Fail: Install in ", location) : TelnetFailureText(result));
        desk.op.ExchangeData(false);
        return -1;
    }
    desk.op.AppendLog(LocationText("# MultiBoot Installed in ", location));
    desk.state.multiButtons.remove = true;
    desk.state.multibootStatus = kInstalledStatus;
    desk.op.ExchangeData(false);
    // The check refreshes the list and the buttons; its own result does not change this flow's 0.
    OnMultibootCheck(desk);
    return 0;
}

int OnRemoveMultiboot(CDesk& desk)
{
    // The busy scope starts before the probe here, unlike the other flows.
    const CBusyScope busy(desk.op);
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    const StorageLocation location = desk.state.location;
    if (!IsStorageLocation(location))
        return -1;
    // The receiver boots the active image: multiboot may only go while that is the flash.
    const std::vector<std::string>& list = desk.state.firmwareList;
    // Only the first entry is compared: removal goes on when the list is empty or starts with "(*)
    // FLASH", and is refused when it starts with plain "FLASH".
    if (!list.empty() && list.front() != std::string(kActivePrefix) + kFlashImageName) {
        desk.op.Info("You must change FLASH to (*) FLASH.");
        return -1;
    }
    CDeskSession session(desk, desk.state.receiverAddress);
    const int result = session.RemoveMultiboot(location);
    // The list and the selection are cleared whatever the result, so the page shows no images
    // until the next check.
    desk.state.firmwareList.clear();
    desk.state.selectedFirmware.clear();
    if (result != 0) {
        if (!ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::RemoveMultiboot)))
            desk.op.AppendLog(result == -1 ? LocationText("Fail: UnInstall in ", location) : TelnetFailureText(result));
        desk.op.ExchangeData(false);
        return -1;
    }
    desk.op.AppendLog(LocationText("# MultiBoot removed in ", location));
    desk.state.multiButtons.remove = false;
    desk.state.multibootStatus = kNotInstalledStatus;
    desk.op.ExchangeData(false);
    return 0;
}

}  // namespace boxdeck
