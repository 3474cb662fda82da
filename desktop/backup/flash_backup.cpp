// Flash Backup and Flash Restore: the receiver's flash as files on the PC and back.
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "app/folder_path.h"
#include "app/safe_text.h"
#include "backup/archive_check.h"
#include "backup/backup_flows.h"
#include "backup/desk_steps.h"
#include "receiver/desk_session.h"
#include "receiver/ftp_transfer.h"
#include "receiver/leftover_files.h"
#include "settings/data_files.h"
#include "settings/model_catalogue.h"
#include "update/image_header.h"
#include "update/model_check.h"

namespace boxdeck {
namespace {

constexpr char kCombinedFileFilter[] = "var file (*.all)|*.all||";
constexpr char kVarFileFilter[] = "var file (*.gz)|*.gz||";
constexpr char kUpdatePartTarget[] = "/tmp/update.img";
constexpr char kVarPartTarget[] = "/tmp/var.tar.gz";
// The PC's catalogue beside the dump tool, so that the tool knows every model the PC
// knows; its name starts with "flash", so the clean-up takes it too.
constexpr char kDumpCatalogueTarget[] = "/tmp/flashdump.catalogue";
// What the dump tool says at its end, either way.
constexpr std::string_view kDumpDone = "# flashdump: done";
constexpr std::string_view kDumpError = "# flashdump: ERROR: ";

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

// The log lines a step added after line `from`.
std::vector<std::string> LinesSince(const CDesk& desk, std::size_t from)
{
    const std::vector<std::string>& log = desk.op.LogLines();
    return {log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()};
}

const std::string* FirstStarting(const std::vector<std::string>& lines, std::string_view prefix)
{
    for (const std::string& line : lines)
        if (line.starts_with(prefix))
            return &line;
    return nullptr;
}

// --- what the receiver gets to know ---------------------------------------------------------

// "NUMBER TEXT" a row, as the dump tool reads its model table.
std::string DumpCatalogue(const ModelCatalogue& catalogue)
{
    std::string table = "# model number, image model text (from the PC's model.ini)\n";
    for (const ModelRow& row : catalogue.rows)
        if (row.modelNumber && !row.imageModelText.empty())
            table += std::to_string(*row.modelNumber) + " " + row.imageModelText + "\n";
    return table;
}

int WriteDumpCatalogue(CDesk& desk, const Ipv4Octets& a)
{
    if (desk.ftp.FtpConnect(a[0], a[1], a[2], a[3]) != 0)
        return -1;
    return desk.ftp.FtpWriteText(kDumpCatalogueTarget, DumpCatalogue(desk.catalogue));
}

// Removes every "/tmp/flash*" file (the package, the tool, the catalogue, the dump) and
// the model-check script on a fresh connection; the log says what is left, if anything.
int RemoveBackupFiles(CDesk& desk, const Ipv4Octets& address)
{
    CDeskSession session(desk, address);
    return RemoveReceiverFiles(session, {"/tmp/flash*", kModelScriptPath});
}

// A restore part that did not arrive whole must not stay in the receiver's RAM.
int UploadRestorePart(CDesk& desk, const Ipv4Octets& a, const char* announcement, const std::string& local,
                      const char* remote, int part)
{
    if (UploadPart(desk, a, announcement, local, remote, part) == 0)
        return 0;
    CDeskSession session(desk, a);
    RemoveReceiverFiles(session, {kUpdatePartTarget, kVarPartTarget});
    return -1;
}

// --- what the files hold ---------------------------------------------------------------------

// Why the image in the first `partSize` bytes of `path` does not belong to `model`: a
// header, layout or CRC the flash tool would refuse, or another model's text.
std::string ImageFault(CDesk& desk, const std::string& path, std::uint64_t partSize, const std::string& model)
{
    ImageHeader header;
    if (std::string fault = ImagePartFault(path, partSize, header); !fault.empty())
        return fault;
    const std::string imageModel = FindModelByImageText(desk.catalogue, header.modelText);
    if (imageModel == kNotSupported)
        return "the image model text \"" + EscapeControlBytes(header.modelText) + "\" is not in model.ini";
    if (imageModel != model)
        return "the image is for " + imageModel + ", the receiver is " + model;
    return {};
}

std::string VarFault(const std::string& path, std::uint64_t offset)
{
    std::string why;
    CheckVarArchive(path, offset, why);
    return why;
}

// Why a downloaded dump is no backup of a `model` receiver; empty when it is whole.
std::string DumpFault(CDesk& desk, FlashBackupOption option, const std::string& path, const std::string& model)
{
    switch (option) {
    case FlashBackupOption::Update: {
        if (std::string fault = ImageLayoutFault(path); !fault.empty())
            return fault;
        return ImageFault(desk, path, std::filesystem::file_size(path), model);
    }
    case FlashBackupOption::Var: return VarFault(path, 0);
    case FlashBackupOption::All: {
        if (std::string fault = ImageFault(desk, path, kFtpSplitPoint, model); !fault.empty())
            return fault;
        return VarFault(path, kFtpSplitPoint);
    }
    }
    return "unknown backup option";
}

// The dump arrives under a temporary name and gets its own once it holds together.
int DownloadCheckedDump(CDesk& desk, const Ipv4Octets& a, FlashBackupOption option, const std::string& pcFile,
                        const std::string& model, std::int32_t size)
{
    const std::string partial = pcFile + ".part";
    // A download that failed has said so and left no file.
    if (desk.ftp.FtpDownload(a[0], a[1], a[2], a[3], FlashDumpFile(option), partial, size) != 0) {
        desk.op.AppendLog("Error: the download of \"" + FlashDumpFile(option) + "\" from " + FormatAddress(a) +
                          " broke off; nothing was kept");
        return -1;
    }
    std::string fault = DumpFault(desk, option, partial, model);
    std::error_code error;
    if (fault.empty()) {
        std::filesystem::rename(partial, pcFile, error);
        if (!error)
            return 0;
        fault = "it cannot be saved as \"" + pcFile + "\": " + error.message();
    }
    std::filesystem::remove(partial, error);
    desk.op.AppendLog("Error: the flash dump of " + FormatAddress(a) + " is no backup: " + fault +
                      "; nothing was kept");
    return -1;
}

// --- restores ---------------------------------------------------------------------------------

// Tar and flashtools name themselves in every complaint ("tar: short read", "flashtools.bin:
// update.img: bad checksum"); tar names every member it unpacked on a line of its own,
// in the archive's order.
struct RestoreReport {
    const std::string* complaint = nullptr;
    bool lastMemberListed = false;
};

RestoreReport ReadRestoreOutput(const std::vector<std::string>& lines, const std::string& lastMember)
{
    RestoreReport report;
    report.complaint = FirstStarting(lines, "tar: ");
    if (!report.complaint)
        report.complaint = FirstStarting(lines, std::string("flashtools.bin: ") + (kUpdatePartTarget + 5) + ": ");
    const std::string shown = EscapeControlBytes(lastMember);
    for (const std::string& line : lines)
        report.lastMemberListed = report.lastMemberListed || line == shown;
    return report;
}

// Runs the restore script and decides from what the receiver printed: the whole archive
// unpacked (its last member listed) and no complaint. The receiver reboots at the end,
// which may close the connection before the prompt comes back.
int RunRestore(CDesk& desk, const Ipv4Octets& address, const std::string& archive, std::uint64_t offset,
               bool withImage)
{
    std::vector<std::string> members;
    std::string why;
    CheckGzipTarArchive(archive, offset, why, &members);   // checked before the upload
    const char* step = withImage ? "the flash and var restore" : "the var restore";
    const std::size_t from = desk.op.LogLines().size();
    CDeskSession session(desk, address);
    const int result = withImage ? session.RestoreUpdateAndVar() : session.RestoreVarArchive();
    const std::vector<std::string> output = LinesSince(desk, from);
    const RestoreReport report = ReadRestoreOutput(output, members.empty() ? std::string() : members.back());
    const bool timedOut = result == kTelnetSocketError && FirstStarting(output, "Error");
    const std::string addressText = FormatAddress(address);
    if (report.complaint) {
        desk.op.AppendLog("Error: " + std::string(step) + " on " + addressText + " failed: " + *report.complaint);
        return -1;
    }
    if ((result == 0 || (result == kTelnetSocketError && !timedOut)) && report.lastMemberListed)
        return 0;
    if (result != 0)
        SayStepFailed(desk, from, result, address, step);
    desk.op.AppendLog("Error: " + std::string(step) + " on " + addressText +
                      " did not finish: the receiver did not list the whole archive");
    return -1;
}

// The receiver's model, or "NOT SUPPORT"; the model-check script does not stay behind.
std::string ReceiverModel(CDesk& desk, const Ipv4Octets& address)
{
    const std::string model = CheckReceiverModel(desk, address);
    CDeskSession session(desk, address);
    session.RemoveModelScript();
    return model;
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
    // Flashing another model's firmware, or an image the flash tool refuses after the var
    // part is already on its way, must not start: both parts are checked before anything
    // is sent, the image against the receiver's own model.
    if (std::string fault = VarFault(*file, kFtpSplitPoint); !fault.empty()) {
        desk.op.AppendLog("Error: \"" + *file + "\" cannot be restored: its var part: " + fault);
        return -1;
    }
    const std::string model = ReceiverModel(desk, address);
    if (model == kNotSupported) {
        desk.op.AppendLog("Error: the model of " + FormatAddress(address) + " is unknown: nothing was sent");
        return -1;
    }
    if (std::string fault = ImageFault(desk, *file, kFtpSplitPoint, model); !fault.empty()) {
        desk.op.AppendLog("Error: \"" + *file + "\" cannot be restored: its update image: " + fault);
        return -1;
    }
    if (UploadRestorePart(desk, address, "### upload update.img", *file, kUpdatePartTarget, 1) != 0)
        return -1;
    if (UploadRestorePart(desk, address, "### upload var.img", *file, kVarPartTarget, 2) != 0)
        return -1;
    return RunRestore(desk, address, *file, kFtpSplitPoint, true);
}

int RestoreVarFile(CDesk& desk, const Ipv4Octets& address)
{
    const std::optional<std::string> file = desk.op.ChooseOpenFile(kVarFileFilter);
    if (!file)
        return -1;
    // The receiver unpacks what it can of a broken archive over /var and reboots: such a
    // file is not sent at all.
    if (std::string fault = VarFault(*file, 0); !fault.empty()) {
        desk.op.AppendLog("Error: \"" + *file + "\" is not a var archive: " + fault);
        return -1;
    }
    if (UploadRestorePart(desk, address, "### upload var.img", *file, kVarPartTarget, 0) != 0)
        return -1;
    return RunRestore(desk, address, *file, 0, false);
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

namespace {

// Uploads the tool with the PC's catalogue and runs it. 0 when the tool said it is done;
// otherwise the operator has been told why.
int DumpFlash(CDesk& desk, const Ipv4Octets& address, FlashBackupOption option,
              const std::filesystem::path& package)
{
    if (Upload(desk, address, package.string(), kFlashDumpPackageTarget, 0) != 0)
        return -1;   // the upload has said why
    if (WriteDumpCatalogue(desk, address) != 0) {
        desk.op.AppendLog(std::string("Error: \"") + kDumpCatalogueTarget + "\" could not be written to " +
                          FormatAddress(address));
        return -1;
    }
    const std::size_t from = desk.op.LogLines().size();
    CDeskSession session(desk, address);
    if (const int result = session.RunFlashDump(option); result != 0) {
        if (result == kTelnetSocketError)
            SayStepFailed(desk, from, result, address, "the flash dump");
        desk.op.AppendLog(TelnetFailureText(result));
        return -1;
    }
    const std::vector<std::string> output = LinesSince(desk, from);
    if (const std::string* error = FirstStarting(output, kDumpError)) {
        desk.op.AppendLog("Error: the flash dump on " + FormatAddress(address) +
                          " failed: " + error->substr(kDumpError.size()));
        return -1;
    }
    if (!FirstStarting(output, kDumpDone)) {
        desk.op.AppendLog("Error: the flash dump tool did not finish on " + FormatAddress(address));
        return -1;
    }
    return 0;
}

}  // namespace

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
    if (DumpFlash(desk, address, option, package) != 0) {
        RemoveBackupFiles(desk, address);
        Refresh(desk);
        return -1;
    }
    desk.op.AppendLog("### makefile ok");
    CDeskSession session(desk, address);
    std::int32_t size = 0;   // a dump that is missing leaves 0: the download still tries
    session.QueryFileSize(3 + static_cast<int>(option), "", size);

    const std::string pcFile = FlashBackupName(option, *folder, model);
    desk.op.AppendLog(FlashDumpFile(option) + " => " + pcFile);
    desk.op.AppendLog("### Backup file download start");
    Refresh(desk);
    const int downloaded = DownloadCheckedDump(desk, address, option, pcFile, model, size);
    // An 8 MiB dump must not stay in the receiver's RAM: a clean-up that broke off is
    // tried again on a fresh connection, and one that cannot run is said.
    int cleaned = session.CleanFlashFiles();
    if (cleaned != 0)
        cleaned = RemoveBackupFiles(desk, address);
    // A download that failed, or a dump that does not hold together, is no completed copy.
    if (downloaded == 0)
        desk.op.AppendLog("## Backup Copy Completed in PC !!!");
    Refresh(desk);
    return downloaded == 0 && cleaned == 0 ? 0 : -1;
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
