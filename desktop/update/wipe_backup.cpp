/*
 * Saves the receiver's settings folders over FTP into a dated folder on the PC before an option
 * that wipes /var, then keeps only the newest backups. BackupBeforeWipe picks a free dated name,
 * lists the remote files, downloads them into "<name>.part" and renames it to the dated name only
 * once every file arrived. A dated folder is therefore always whole, and pruning never touches the
 * unfinished ones.
 */
#include "update/wipe_backup.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>

#include "app/folder_path.h"
#include "receiver/ftp_transfer.h"

namespace boxdeck {
namespace {

namespace fs = std::filesystem;

// Matches WipeBackupFolder's stamp with FreeName's optional "_N". regex_match needs the whole
// name, so ".part" folders and other entries are never pruned.
const std::regex kDatedName(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?)");

// A name of our own for a folder that is not yet whole.
constexpr char kUnfinished[] = ".part";

// Every file of the receiver's folders, by its path there.
int ListReceiverFiles(CDesk& desk, const Ipv4Octets& a, std::vector<std::string>& paths)
{
    for (const std::string& folder : kWipeBackupFolders) {
        std::vector<std::string> names;
        // The connection is made again for each folder. Any failure gives -1, with the paths
        // listed so far left in `paths`.
        if (desk.ftp.FtpConnect(a[0], a[1], a[2], a[3]) != 0 || desk.ftp.FtpListFiles(folder, names) != 0)
            return -1;
        for (const std::string& name : names)
            paths.push_back(PathInFolder(folder, name));
    }
    return 0;
}

int DownloadAll(CDesk& desk, const Ipv4Octets& a, const std::vector<std::string>& paths, const fs::path& into)
{
    for (const std::string& remote : paths) {
        // relative_path drops the leading "/", so "/var/tuxbox/config/x" lands at
        // `into`/var/tuxbox/config/x.
        const fs::path local = into / fs::path(remote).relative_path();
        std::error_code code;
        fs::create_directories(local.parent_path(), code);
        if (code) {
            desk.op.AppendLog("Error: cannot make " + local.parent_path().string() + ": " + code.message());
            return -1;
        }
        // One failed download stops the backup; the files already fetched stay in the ".part"
        // folder for the caller to remove.
        if (desk.ftp.FtpDownload(a[0], a[1], a[2], a[3], remote, local.string(), 0) != 0)
            return -1;
    }
    return 0;
}

// The dated name, with "_2", "_3" ... when a backup of the same second exists.
fs::path FreeName(const fs::path& wanted)
{
    fs::path name = wanted;
    // A name also counts as taken while its ".part" folder exists, so "<stamp>" is followed by
    // "<stamp>_2", then "<stamp>_3".
    for (int n = 2; fs::exists(name) || fs::exists(name.string() + kUnfinished); ++n)
        name = wanted.string() + "_" + std::to_string(n);
    return name;
}

}  // namespace

bool OptionWipesVar(UpdateOption option)
{
    return option == UpdateOption::FactoryReset || option == UpdateOption::DefaultSettings;
}

std::string WipeBackupFolder(const std::string& root, const Ipv4Octets& address, std::chrono::system_clock::time_point when)
{
    const std::time_t time = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return PathInFolder(PathInFolder(root, FormatAddress(address)), stamp);
}

void PruneWipeBackups(const std::string& receiverFolder, int keep)
{
    std::error_code code;
    std::vector<fs::path> dated;
    // The error_code form means a missing folder yields no entries instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(receiverFolder, code)) {
        if (entry.is_directory() && std::regex_match(entry.path().filename().string(), kDatedName))
            dated.push_back(entry.path());
    }
    // The names sort as the times do; "_2" comes after its plain name.
    std::sort(dated.begin(), dated.end());
    // The oldest are at the front: with 7 dated folders and keep 5, indices 0 and 1 are removed.
    for (std::size_t i = 0; i + keep < dated.size(); ++i)
        fs::remove_all(dated[i], code);
}

int BackupBeforeWipe(CDesk& desk, const Ipv4Octets& address, std::string& folder)
{
    const std::string addressText = FormatAddress(address);
    desk.op.AppendLog("# Backup of the channel lists and settings of " + addressText + " before /var is wiped");
    const fs::path target = FreeName(WipeBackupFolder(desk.state.backupRoot, address, std::chrono::system_clock::now()));
    const fs::path unfinished = target.string() + kUnfinished;
    std::vector<std::string> paths;
    std::error_code code;
    // Nothing is made on the PC unless the listing succeeded. Short-circuiting skips the downloads
    // once a step fails.
    const bool saved = ListReceiverFiles(desk, address, paths) == 0 && fs::create_directories(unfinished, code) &&
                       DownloadAll(desk, address, paths, unfinished) == 0;
    // The rename runs only when everything was saved, and its error then counts as a failure too.
    if (!saved || (fs::rename(unfinished, target, code), code)) {
        // On any failure the ".part" folder goes, so no partial backup is left behind.
        fs::remove_all(unfinished, code);
        desk.op.AppendLog("Error: the backup of " + addressText + " failed: the update stops before anything is "
                          "sent (without the backup: --no-backup, or the box on the Config page)");
        return -1;
    }
    folder = target.string();
    desk.op.AppendLog("# " + std::to_string(paths.size()) + " files of " + addressText + " saved in " + folder);
    // Pruning runs only after a complete backup, in this receiver's address folder.
    PruneWipeBackups(target.parent_path().string(), kWipeBackupsKept);
    return 0;
}

}  // namespace boxdeck
