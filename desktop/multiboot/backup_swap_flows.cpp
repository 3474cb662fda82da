// Image backup to the PC and restore from it, swap files, the card format.
#include <filesystem>

#include "app/folder_path.h"
#include "app/message_pump.h"
#include "multiboot/image_flows.h"
#include "multiboot/image_name.h"
#include "multiboot/mmc_format_script.h"
#include "multiboot/multiboot_commands.h"
#include "multiboot/multiboot_flows.h"
#include "multiboot/multiboot_page.h"
#include "multiboot/multiboot_waits.h"
#include "receiver/desk_session.h"
#include "receiver/ftp_transfer.h"

namespace boxdeck {
namespace {

// The filter comes as description|pattern pairs, with the trailing '|' ending the list.
constexpr char kBackupFilter[] = "updating file (*.backup)|*.backup|";

struct SwapSize {
    const char* text;
    int megabytes;
};
// The index is what swapSizeChoice stores for a location; index 0, "None", means no swap.
constexpr SwapSize kSwapSizes[kSwapSizeCount] = {{"None", 0},   {"8 MB", 8},   {"10 MB", 10}, {"16 MB", 16},
                                                 {"32 MB", 32}, {"64 MB", 64}, {"128 MB", 128}};

}  // namespace

const char* SwapSizeText(int index)
{
    // Any out-of-range index falls back to "None".
    return index >= 0 && index < kSwapSizeCount ? kSwapSizes[index].text : kSwapSizes[0].text;
}

int SwapSizeMegabytes(int index)
{
    return index >= 0 && index < kSwapSizeCount ? kSwapSizes[index].megabytes : 0;
}

int SwapSizeIndex(int megabytes)
{
    // The search starts at 1, so 0 MB is never found and gives -1 like any size not in the table;
    // 32 gives 4.
    for (int i = 1; i < kSwapSizeCount; ++i)
        if (kSwapSizes[i].megabytes == megabytes)
            return i;
    return -1;
}

std::string BackupPcPath(std::string_view folder, std::string_view imageName)
{
    return PathInFolder(folder, BackupFileName(imageName));
}

std::string BackupBoxText(std::string_view pcPath)
{
    // From exactly kBackupBoxLength characters on, only the last kBackupBoxLength stay, behind
    // "...", so the file name's end remains visible.
    if (pcPath.size() < kBackupBoxLength)
        return std::string(pcPath);
    return "..." + std::string(pcPath.substr(pcPath.size() - kBackupBoxLength));
}

int OnBackupFirmware(CDesk& desk)
{
    desk.op.ExchangeData(true);
    // The active image's entry carries the list's "(*) " mark; the image's name is the rest.
    const std::string name(EntryImageName(SelectedEntry(desk)));
    // Cleared first, so any early return leaves no earlier path in the box.
    desk.state.backupFileName.clear();
    if (CheckImageName(name) != ImageNameCheck::Ok) {
        desk.op.Info(name.empty() ? "You must select a receiver name" : "FLASH can not be backed up");
        return -1;
    }
    // No folder means the dialog was cancelled.
    const std::optional<std::string> folder = desk.op.BrowseFolder(kBackupFolderTitle);
    if (!folder)
        return -1;
    const std::string pcPath = BackupPcPath(*folder, name);
    desk.op.AppendLog("## Backup Position");
    desk.op.AppendLog(pcPath);
    // Set before ExchangeData(false), so the shortened path is what the dialog receives.
    desk.state.backupFileName = BackupBoxText(pcPath);
    desk.op.ExchangeData(false);

    // The busy scope covers the probe, the receiver's backup and the download, up to every return
    // below.
    const CBusyScope busy(desk.op);
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    // Location and address are read after the probe.
    const StorageLocation location = desk.state.location;
    const Ipv4Octets address = desk.state.receiverAddress;
    CDeskSession session(desk, address);
    if (const int result = session.BackupImage(location, name); result != 0) {
        ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::BackupImage));
        return -1;   // the tool's lines are in the log
    }
    std::int32_t size = 0;   // only the progress bar's total: the download goes on without it
    // A failed size query is reported, but the download still runs with size 0.
    ReportLostConnection(desk, session.QueryFileSize(LocationIndex(location), name, size), kBackupSizeStep);
    if (desk.ftp.FtpDownload(address[0], address[1], address[2], address[3], ReceiverBackupPath(location, name),
                             pcPath, size) != 0) {
        // The transfer has said why; nothing was left under the backup's name.
        desk.op.AppendLog("Error: Backup Copy to PC failed !!!");
        desk.op.AppendLog(pcPath);
        return -1;
    }
    desk.op.AppendLog("## Backup Copy Completed in PC !!!");
    desk.op.AppendLog(pcPath);
    return 0;
}

int OnRestoreFirmware(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const std::string name = desk.state.restoreName;
    if (const ImageNameCheck check = CheckImageName(name); check != ImageNameCheck::Ok) {
        // A bad character gets an "Error" caption; every other name problem gets "Info".
        desk.op.MessageBox(ImageNameMessage(check), check == ImageNameCheck::BadCharacter ? "Error" : "Info",
                           MessageIcon::Info);
        return -1;
    }
    const std::optional<std::string> file = desk.op.ChooseOpenFile(kBackupFilter);
    if (!file)
        return -1;
    // Stays -1 on any early return. The inner block ends the busy scope, so OnMultibootCheck runs
    // outside it and only after a successful restore.
    int result = -1;
    {
        const CBusyScope busy(desk.op);
        if (!ProbeMultibootReceiver(desk, false))
            return -1;
        const StorageLocation location = desk.state.location;
        const Ipv4Octets address = desk.state.receiverAddress;
        CDeskSession session(desk, address);
        // The upload would overwrite the backup file of an image of that name, which the
        // tool then refuses to restore over.
        if (!ImageNameIsFree(desk, session, location, name))
            return -1;
        // Uploaded as the restore name's backup file, whatever the PC file is called.
        // A refused or broken restore leaves no uploaded backup file behind.
        const std::string uploaded = ReceiverBackupPath(location, name);
        if (desk.ftp.FtpUpload(address[0], address[1], address[2], address[3], *file, uploaded, 0) != 0) {
            RemoveUploads(session, {uploaded});
            return -1;
        }
        std::error_code error;
        // The error_code overload does not throw; when the size is unknown, kLargestImageBytes is
        // passed instead.
        const std::uintmax_t backupBytes = std::filesystem::file_size(*file, error);
        if (const int restored = RestoreImage(session, location, name, error ? kLargestImageBytes : backupBytes);
            restored != 0) {
            RemoveUploads(session, {uploaded});
            ReportLostConnection(desk, restored, MultibootStepName(MultibootCommand::RestoreImage));
            return -1;
        }
        desk.op.AppendLog("## Restore Completed !!!");
        result = 0;
    }
    OnMultibootCheck(desk);
    return result;
}

int OnMakeSwap(CDesk& desk)
{
    // Unlike backup and restore, the probe runs before the busy scope.
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    const CBusyScope busy(desk.op);
    const StorageLocation location = desk.state.location;
    // The swap size is chosen per location; "None" gives 0 MB and is refused.
    const int megabytes = SwapSizeMegabytes(desk.state.swapSizeChoice[LocationIndex(location)]);
    if (megabytes == 0) {
        desk.op.Info("You must select a memory size.");
        return -1;
    }
    CDeskSession session(desk, desk.state.receiverAddress);
    if (const int result = session.SetupSwap(location, megabytes); result != 0) {
        ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::SetupSwap));
        return -1;
    }
    // A true result from ReportLostConnection for the info query is returned as -1, even though
    // the swap was set up.
    return ReportLostConnection(desk, session.GetSwapInfo(location), MultibootStepName(MultibootCommand::GetSwapInfo))
               ? -1
               : 0;
}

int OnRemoveSwap(CDesk& desk)
{
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    const CBusyScope busy(desk.op);
    const StorageLocation location = desk.state.location;
    CDeskSession session(desk, desk.state.receiverAddress);
    const int result = session.RemoveSwap(location);
    ReportLostConnection(desk, result, MultibootStepName(MultibootCommand::RemoveSwap));
    // Only a successful removal puts the location's choice back to index 0 and pushes it to the
    // dialog.
    if (result == 0) {
        desk.state.swapSizeChoice[LocationIndex(location)] = 0;   // back to "None"
        desk.op.ExchangeData(false);
    }
    return result == 0 ? 0 : -1;
}

int OnMmcFormat(CDesk& desk)
{
    if (!ProbeMultibootReceiver(desk, false))
        return -1;
    // The question comes before the busy scope, so the operator answers it with the page still
    // usable.
    if (!desk.op.AskYesNo("Do you want to formating MMC card?", "Selected"))
        return -1;
    int result = -1;
    {
        const CBusyScope busy(desk.op);
        const Ipv4Octets address = desk.state.receiverAddress;
        // The FTP connection is used only to write the format script and is closed before the
        // session runs it.
        if (desk.ftp.FtpConnect(address[0], address[1], address[2], address[3]) != 0)
            return -1;
        PumpingSleep(desk.op, 10);
        if (desk.ftp.FtpWriteText(kMmcFormatScriptPath, kMmcFormatScript) != 0)
            return -1;   // the connection is closed either way
        desk.ftp.FtpDisconnect();
        CDeskSession session(desk, address);
        result = session.RunMmcFormat();
        if (result != 0) {
            ReportLostConnection(desk, result, kCardFormatStep);
            return -1;
        }
        desk.op.Info("Card formatted and mounted successfully!!");
    }
    // Runs only after a successful format, once the busy scope has ended.
    OnMultibootCheck(desk);
    return 0;
}

}  // namespace boxdeck
