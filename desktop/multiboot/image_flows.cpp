// The image flows of the Multi page: selection, add, remove, select, reboot, rename.
#include "multiboot/image_flows.h"

#include <filesystem>

#include "multiboot/image_name.h"
#include "multiboot/multiboot_commands.h"
#include "multiboot/multiboot_flows.h"
#include "multiboot/multiboot_page.h"
#include "multiboot/multiboot_waits.h"
#include "receiver/desk_session.h"
#include "receiver/ftp_transfer.h"
#include "settings/settings_file.h"
#include "update/image_header.h"
#include "update/model_check.h"

namespace boxdeck {
namespace {

// The open-file dialog's filter: a label and its pattern, each closed by '|', offering .img files
// for an add.
constexpr char kImageFilter[] = "updating file (*.img)|*.img|";
constexpr char kSelectAName[] = "You must select a receiver name";
// Entries of up to this many characters, the active prefix counted, appear whole in the selection
// caption.
constexpr std::size_t kCaptionNameLength = 10;

// Compares after EntryImageName strips the active prefix, so both "FLASH" and "(*) FLASH" count as
// the flash entry.
bool IsFlashEntry(std::string_view entry)
{
    return EntryImageName(entry) == kFlashImageName;
}

}  // namespace

std::string SelectionCaption(std::string_view entry)
{
    // A 10-character entry such as "(*) FLASH1" shows as " - (*) FLASH1", while an 11-character
    // "abcdefghijk" becomes " - abcdefghij...". The four prefix characters count toward the limit,
    // so an active entry shows at most six characters of its name.
    if (entry.size() <= kCaptionNameLength)
        return " - " + std::string(entry);
    return " - " + std::string(entry.substr(0, kCaptionNameLength)) + "...";
}

void OnFirmwareSelChange(CDesk& desk)
{
    // Reads the page into state first and writes it back at the end; an empty selection returns
    // between the two, leaving the buttons and caption as they were.
    desk.op.ExchangeData(true);
    const std::string entry = SelectedEntry(desk);
    if (entry.empty())
        return;
    DeskState::MultiButtons& buttons = desk.state.multiButtons;
    // The active image is active already.
    buttons.selectFirmware = !entry.starts_with('(');
    // The flash image has no backup, so its entry disables the backup button and drops any backup
    // file name left from an earlier entry.
    buttons.backupFirmware = !IsFlashEntry(entry);
    if (IsFlashEntry(entry))
        desk.state.backupFileName.clear();
    desk.state.selectionCaption = SelectionCaption(entry);
    desk.op.ExchangeData(false);
}

int OnAddFirmware(CDesk& desk)
{
    // The steps run in a fixed order: the name rule, a reachable receiver, the name free on the
    // receiver, a chosen file, its header, its data, the model check, then the upload and the add.
    // Each refusal before the upload returns -1 with nothing uploaded.
    desk.op.ExchangeData(true);
    const std::string name = desk.state.receiverNameForAdd;
    if (const ImageNameCheck check = CheckImageName(name); check != ImageNameCheck::Ok) {
        desk.op.Info(ImageNameMessage(check));
        return -1;
    }
    const CBusyScope busy(desk.op);
    desk.op.AppendLog("Logical Name is " + name);
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    const StorageLocation location = desk.state.location;
    const Ipv4Octets address = desk.state.receiverAddress;
    CDeskSession session(desk, address);
    // The name is checked on the receiver before the file dialog opens; a taken name, or a check
    // that broke, ends the flow.
    if (!ImageNameIsFree(desk, session, location, name))
        return -1;
    const std::optional<std::string> imagePath = desk.op.ChooseOpenFile(kImageFilter);
    if (!imagePath)
        return -1;
    if (ReadImageHeader(*imagePath, desk.catalogue, desk.op, desk.state) == kImageHeaderError) {
        desk.op.AppendLog("> This is wrong image");
        return -1;
    }
    if (!ImageDataWhole(desk.op, *imagePath))
        return -1;
    desk.op.PumpPendingMessages();
    // A nonzero model check refuses the image before anything is uploaded.
    if (CheckImageForReceiver(desk, address) != 0)
        return -1;
    // What was uploaded goes again when the image was not added (the tool removes it
    // itself; a cut upload or a lost connection leaves it to us).
    if (desk.ftp.FtpUpload(address[0], address[1], address[2], address[3], *imagePath, StagedImagePath(location), 0) !=
        0) {
        RemoveUploads(session, {StagedImagePath(location)});
        return -1;
    }
    // The refreshed list shows whether the image arrived; the tool's lines say why not.
    std::error_code error;
    // When the size cannot be read, AddImage is told kLargestImageBytes instead.
    const std::uintmax_t imageBytes = std::filesystem::file_size(*imagePath, error);
    const int added = AddImage(session, location, name, error ? kLargestImageBytes : imageBytes);
    // Success and kTelnetFailed leave the staged file alone; any other result tries to remove it
    // over the same session.
    if (added != 0 && added != kTelnetFailed)
        RemoveUploads(session, {StagedImagePath(location)});
    if (ReportLostConnection(desk, added, MultibootStepName(MultibootCommand::AddImage)))
        return -1;
    // The refresh runs after a failed add as well; the return value still follows the add alone.
    OnMultibootCheck(desk);
    return added == 0 ? 0 : -1;
}

int OnRemoveFirmware(CDesk& desk)
{
    // Refusals come in this order: an unreachable receiver, no selection, the flash entry, then
    // the active entry, whose '(' comes from kActivePrefix.
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    const std::string entry = SelectedEntry(desk);
    if (entry.empty()) {
        desk.op.Info(kSelectAName);
        return -1;
    }
    if (IsFlashEntry(entry)) {
        desk.op.Info("FLASH can not be removed");
        return -1;
    }
    if (entry.starts_with('(')) {
        desk.op.Info("Selected(*) receiver name can not be removed");
        return -1;
    }
    const CBusyScope busy(desk.op);
    CDeskSession session(desk, desk.state.receiverAddress);
    // A failure other than a lost connection returns -1 with no log line from this flow.
    if (const int result = session.RemoveImage(desk.state.location, entry); result != 0) {
        ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::RemoveImage));
        return -1;
    }
    desk.op.AppendLog("### DON ### image " + entry + " successfully removed !");
    OnMultibootCheck(desk);
    return 0;
}

int OnSelectFirmware(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const std::string entry = SelectedEntry(desk);
    if (entry.empty()) {
        desk.op.Info(kSelectAName);
        return -1;
    }
    // The operator is asked before the receiver is probed; declining returns -1 with nothing sent.
    if (!desk.op.AskYesNo("Do you want to reboot after changing to " + entry + " image?", "Selected"))
        return -1;
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    CDeskSession session(desk, desk.state.receiverAddress);
    // The active entry's prefix is the list's mark, not part of the image's name.
    if (const int result = session.ActivateImage(desk.state.location, EntryImageName(entry), 10); result != 0) {
        ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::ActivateImage));
        return -1;
    }
    OnMultibootCheck(desk);
    // The flow's result is the reboot's: an image that was made active but whose reboot fails
    // still returns -1.
    return OnRebootReceiver(desk);
}

int OnRebootReceiver(CDesk& desk)
{
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    const Ipv4Octets address = desk.state.receiverAddress;
    CDeskSession session(desk, address);
    const int result = session.RebootReceiver();
    if (result != 0) {
        ReportLostConnection(desk, result, kRebootStep);
        return -1;
    }
    desk.op.AppendLog("# Rebooting(" + FormatAddress(address) + ")!!!");
    // The next flow addresses the next receiver, not the one going down.
    desk.state.receiverAddress = NextAddress(address);
    // The window caption follows the advanced address, so it names the receiver the next flow will
    // use.
    desk.state.windowCaption = MainWindowCaption(desk.state.receiverAddress);
    desk.op.ExchangeData(false);
    return 0;
}

int OnRenameFirmware(CDesk& desk)
{
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    const std::string oldName = SelectedEntry(desk);
    const std::string newName = desk.state.renameName;
    const char* refusal = nullptr;
    // The first matching refusal wins: renaming "(*) abc" to "FLASH" reports the FLASH message,
    // because that test comes first. A new name of "FLASH" never reaches CheckImageName, so its
    // Flash message cannot show here.
    if (oldName.empty())
        refusal = kSelectAName;
    else if (IsFlashEntry(oldName) || newName == kFlashImageName)
        refusal = "FLASH can not be renamed";
    else if (oldName.starts_with('('))
        refusal = "Selected(*) receiver name can not be renamed";
    else if (newName.empty())
        refusal = ImageNameMessage(ImageNameCheck::Empty);
    else if (newName == oldName)
        refusal = kNameTaken;
    else if (const ImageNameCheck check = CheckImageName(newName); check != ImageNameCheck::Ok)
        refusal = ImageNameMessage(check);
    if (refusal) {
        desk.op.Info(refusal);
        return -1;
    }
    const CBusyScope busy(desk.op);
    const StorageLocation location = desk.state.location;
    CDeskSession session(desk, desk.state.receiverAddress);
    // With the check unanswered, "mv" onto an existing name would move the image into it.
    if (!ImageNameIsFree(desk, session, location, newName))
        return -1;
    const int result = session.RenameImage(location, oldName, newName);
    if (result != 0) {
        // Not a word of success when the line never reached the receiver's shell.
        if (!ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::RenameImage)))
            desk.op.AppendLog(TelnetFailureText(result));
        return -1;
    }
    desk.op.AppendLog("### DON ### Rename \"" + oldName + "\" to \"" + newName + "\" !");
    // Both are cleared before the refresh, so TryLocation finds no earlier selection to restore
    // and the old name is not reselected.
    desk.state.selectedFirmware.clear();
    desk.state.firmwareList.clear();
    desk.op.ExchangeData(false);
    OnMultibootCheck(desk);
    return 0;
}

}  // namespace boxdeck
