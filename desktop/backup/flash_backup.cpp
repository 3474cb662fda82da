// Flash Backup and Flash Restore: the receiver's flash as files on the PC and back.
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/folder_path.h"
#include "backup/backup_flows.h"
#include "backup/desk_steps.h"
#include "receiver/desk_session.h"
#include "receiver/ftp_transfer.h"
#include "settings/data_files.h"
#include "settings/model_catalogue.h"
#include "update/model_check.h"

namespace boxdeck {
namespace {

constexpr char kCombinedFileFilter[] = "var file (*.all)|*.all||";
constexpr char kVarFileFilter[] = "var file (*.gz)|*.gz||";
constexpr char kUpdatePartTarget[] = "/tmp/update.img";
constexpr char kVarPartTarget[] = "/tmp/var.tar.gz";

// What the page host is told after a step: the controls show the desk's fields again.
void Refresh(CDesk& desk) { desk.op.ExchangeData(false); }

int Upload(CDesk& desk, const Ipv4Octets& a, const std::string& local, const char* remote, int part)
{
    return desk.ftp.FtpUpload(a[0], a[1], a[2], a[3], local, remote, part);
}

// One part of a restore: named in the log, the window refreshed, then sent.
int UploadPart(CDesk& desk, const Ipv4Octets& a, const char* announcement, const std::string& local,
               const char* remote, int part)
{
    desk.op.AppendLog(announcement);
    Refresh(desk);
    return Upload(desk, a, local, remote, part);
}

// Both parts of a combined file go up, then the receiver flashes and unpacks them.
int RestoreCombinedFile(CDesk& desk, const Ipv4Octets& address)
{
    const std::optional<std::string> file = desk.op.ChooseOpenFile(kCombinedFileFilter);
    if (!file)
        return -1;
    // Without a var part the file is no combined backup; the image alone would be
    // flashed with nothing to unpack after it, so nothing is sent at all.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(*file, error);
    if (!error && size <= static_cast<std::uintmax_t>(kFtpSplitPoint)) {
        desk.op.AppendLog("Error: \"" + *file + "\" is not a combined backup file: it is not longer than " +
                          std::to_string(kFtpSplitPoint) + " bytes");
        return -1;
    }
    if (UploadPart(desk, address, "### upload update.img", *file, kUpdatePartTarget, 1) != 0)
        return -1;
    if (UploadPart(desk, address, "### upload var.img", *file, kVarPartTarget, 2) != 0)
        return -1;
    CDeskSession session(desk, address);
    session.RestoreUpdateAndVar();   // the receiver reboots at its end, which may cut the session
    return 0;
}

int RestoreVarFile(CDesk& desk, const Ipv4Octets& address)
{
    const std::optional<std::string> file = desk.op.ChooseOpenFile(kVarFileFilter);
    if (!file)
        return -1;
    if (UploadPart(desk, address, "### upload var.img", *file, kVarPartTarget, 0) != 0)
        return -1;
    CDeskSession session(desk, address);
    session.RestoreVarArchive();   // the receiver reboots at its end, which may cut the session
    return 0;
}

}  // namespace

std::string FlashDumpFile(FlashBackupOption option)
{
    switch (option) {
    case FlashBackupOption::Update: return "/tmp/flashdmp.img";
    case FlashBackupOption::Var: return "/tmp/flashvar.tar.gz";
    case FlashBackupOption::All: return "/tmp/flashall.dmp";
    }
    return {};
}

std::string FlashBackupName(FlashBackupOption option, const std::string& folder, const std::string& model)
{
    switch (option) {
    case FlashBackupOption::Update: return PathInFolder(folder, model + "_update.img");
    case FlashBackupOption::Var: return PathInFolder(folder, model + "_var.tar.gz");
    case FlashBackupOption::All: return PathInFolder(folder, model + ".all");
    }
    return {};
}

int BackupFlash(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const Ipv4Octets address = desk.state.receiverAddress;
    const FlashBackupOption option = desk.state.backupOption;
    // Without the dump tool nothing can be dumped: said before the receiver is touched.
    std::error_code missing;
    const std::filesystem::path package = FindDataFile(kFlashDumpPackage);
    if (!std::filesystem::is_regular_file(package, missing)) {
        desk.op.AppendLog(std::string("Error: the flash dump package \"") + kFlashDumpPackage +
                          "\" is missing (looked in " + DataFilePlaces() + ")");
        return -1;
    }
    if (!ReceiverAnswers(desk, address, true))
        return -1;
    const std::optional<std::string> folder = desk.op.BrowseFolder(kBackupFolderTitle);
    if (!folder)
        return -1;
    const CBusyScope busy(desk.op);

    const std::string model = CheckReceiverModel(desk, address);
    if (model == kNotSupported) {
        desk.op.MessageBox(kNotSupported, "Boxdeck", MessageIcon::Info);
        CDeskSession session(desk, address);
        session.RemoveModelScript();
        return -1;
    }
    desk.op.AppendLog("## Backup Position");
    if (Upload(desk, address, package.string(), kFlashDumpPackageTarget, 0) != 0)
        return -1;   // the upload has said why

    CDeskSession session(desk, address);
    if (const int result = session.RunFlashDump(option); result != 0) {
        session.CleanFlashFiles();
        desk.op.AppendLog(TelnetFailureText(result));
        Refresh(desk);
        return -1;
    }
    desk.op.AppendLog("### makefile ok");
    std::int32_t size = 0;   // a dump that is missing leaves 0: the download still tries
    session.QueryFileSize(3 + static_cast<int>(option), "", size);

    const std::string receiverFile = FlashDumpFile(option);
    const std::string pcFile = FlashBackupName(option, *folder, model);
    desk.op.AppendLog(receiverFile + " => " + pcFile);
    desk.op.AppendLog("### Backup file download start");
    Refresh(desk);
    const int downloaded = desk.ftp.FtpDownload(address[0], address[1], address[2], address[3], receiverFile, pcFile,
                                                size);
    session.CleanFlashFiles();
    // A download that failed has said so and left no file; it is no completed copy.
    if (downloaded == 0)
        desk.op.AppendLog("## Backup Copy Completed in PC !!!");
    Refresh(desk);
    return downloaded == 0 ? 0 : -1;
}

int RestoreFlash(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const Ipv4Octets address = desk.state.receiverAddress;
    if (!ReceiverAnswers(desk, address, true))
        return -1;
    const CBusyScope busy(desk.op);
    int result = -1;
    switch (desk.state.restoreOption) {
    case FlashRestoreOption::All: result = RestoreCombinedFile(desk, address); break;
    case FlashRestoreOption::Var: result = RestoreVarFile(desk, address); break;
    }
    if (result != 0)
        return -1;
    desk.op.AppendLog("# Rebooting(" + FormatAddress(address) + ")!!!");
    Refresh(desk);
    return 0;
}

}  // namespace boxdeck
