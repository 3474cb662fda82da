// Service/Bouquet Backup and Restore: the channel archive between receiver and PC.
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "app/folder_path.h"
#include "backup/archive_check.h"
#include "backup/backup_flows.h"
#include "backup/desk_steps.h"
#include "receiver/desk_session.h"
#include "receiver/ftp_transfer.h"
#include "receiver/leftover_files.h"
#include "settings/settings_file.h"

namespace boxdeck {
namespace {

// The archive arrives under a temporary name and gets its own only when it is whole and
// holds channel files: tar on a receiver whose /tmp is full writes a cut archive, and one
// without channel files an empty one, and says so only in its output.
int DownloadCheckedArchive(CDesk& desk, const Ipv4Octets& address, const std::string& localName, std::int32_t size)
{
    const std::string partial = localName + ".part";
    // A download that failed has said so and left no file; it is not the backup's end.
    if (desk.ftp.FtpDownload(address[0], address[1], address[2], address[3], kChannelArchivePath, partial, size) != 0) {
        desk.op.AppendLog(std::string("Error: the download of \"") + kChannelArchivePath + "\" from " +
                          FormatAddress(address) + " broke off; nothing was kept");
        return -1;
    }
    std::string why;
    std::vector<std::string> members;
    if (CheckTarArchive(partial, why, &members) == 0)
        CheckChannelMembers(members, why);
    std::error_code error;
    if (why.empty())
        std::filesystem::rename(partial, localName, error);
    if (why.empty() && !error)
        return 0;
    std::filesystem::remove(partial, error);
    desk.op.AppendLog("Error: the channel archive of " + FormatAddress(address) + " is no backup: " +
                      (why.empty() ? "it cannot be saved as \"" + localName + "\"" : why) + "; nothing was kept");
    return -1;
}

}  // namespace

std::string ChannelArchiveName(const std::string& folder, std::int32_t size)
{
    return PathInFolder(folder, "channel_" + std::to_string(size) + ".tar");
}

int BackupChannelList(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const Ipv4Octets address = desk.state.receiverAddress;
    if (!ReceiverAnswers(desk, address, false))
        return -1;
    const CBusyScope busy(desk.op);
    desk.op.AppendLog("### Start backup ###");

    CDeskSession session(desk, address);
    std::size_t from = desk.op.LogLines().size();
    if (const int result = session.PackChannelFiles(); result != 0) {
        SayStepFailed(desk, from, result, address, "the channel list packing");
        return -1;
    }
    std::int32_t size = 0;
    from = desk.op.LogLines().size();
    if (const int result = session.QueryFileSizeByPath(kChannelArchivePath, size); result != 0) {
        if (result == kTelnetFailed)
            desk.op.AppendLog(std::string("Error: \"") + kChannelArchivePath + "\" is not on " + FormatAddress(address));
        else
            SayStepFailed(desk, from, result, address, "the archive's size query");
        return -1;
    }
    const std::optional<std::string> folder = desk.op.BrowseFolder(kBackupFolderTitle);
    if (!folder)
        return -1;
    const std::string localName = ChannelArchiveName(*folder, size);
    desk.op.AppendLog(localName);
    if (DownloadCheckedArchive(desk, address, localName, size) != 0)
        return -1;
    desk.op.AppendLog("### End backup ###");
    return 0;
}

int RestoreChannelList(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const Ipv4Octets address = desk.state.receiverAddress;
    if (!ReceiverAnswers(desk, address, false))
        return -1;
    const std::optional<std::string> archive = desk.op.ChooseOpenFile(kChannelFileFilter);
    if (!archive)
        return -1;
    const CBusyScope busy(desk.op);
    // The receiver unpacks whatever arrives over its channel files; an archive it cannot
    // unpack whole would leave them half replaced, so such a file is not sent at all.
    if (std::string why; CheckTarArchive(*archive, why) != 0) {
        desk.op.AppendLog("Error: \"" + *archive + "\" is not a channel archive: " + why);
        return -1;
    }
    if (desk.ftp.FtpUpload(address[0], address[1], address[2], address[3], *archive, kChannelArchivePath, 0) != 0) {
        // a part of an archive must not stay in the receiver's RAM
        CDeskSession session(desk, address);
        RemoveReceiverFiles(session, {kChannelArchivePath});
        return -1;
    }
    desk.op.AppendLog("### Start Restore ###");
    CDeskSession session(desk, address);
    const std::size_t from = desk.op.LogLines().size();
    if (const int result = session.UnpackChannelFiles(); result != 0) {
        SayStepFailed(desk, from, result, address, "the channel list unpacking");
        return -1;
    }
    desk.op.AppendLog("### End Restore ###");
    // The restored receiver restarts its GUI; the next one in line is the next address.
    desk.state.receiverAddress = NextAddress(address);
    desk.state.windowCaption = MainWindowCaption(desk.state.receiverAddress);
    desk.op.ExchangeData(false);
    return 0;
}

}  // namespace boxdeck
