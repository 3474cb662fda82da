// Service/Bouquet Backup and Restore: the channel archive between receiver and PC.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/folder_path.h"
#include "backup/backup_flows.h"
#include "backup/desk_steps.h"
#include "receiver/desk_session.h"
#include "receiver/ftp_transfer.h"
#include "settings/settings_file.h"

namespace boxdeck {
namespace {

constexpr std::size_t kTarBlock = 512;

// The octal number of a tar header field: blanks, digits, then a blank or zero byte.
bool TarOctal(const char* field, std::size_t width, std::uint64_t& value)
{
    value = 0;
    std::size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    const std::size_t first = i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    return i > first && (i == width || field[i] == ' ' || field[i] == '\0');
}

bool HeaderChecksumHolds(const unsigned char (&block)[kTarBlock])
{
    std::uint64_t stored = 0;
    if (!TarOctal(reinterpret_cast<const char*>(block) + 148, 8, stored))
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : block[i];
    return sum == stored;
}

}  // namespace

std::string ChannelArchiveName(const std::string& folder, std::int32_t size)
{
    return PathInFolder(folder, "channel_" + std::to_string(size) + ".tar");
}

int CheckTarArchive(const std::string& path, std::string& why)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "it cannot be read";
        return -1;
    }
    file.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(file.tellg());
    file.seekg(0);
    std::uint64_t at = 0;
    int members = 0;
    for (;;) {
        unsigned char block[kTarBlock];
        if (at + kTarBlock > fileSize || !file.read(reinterpret_cast<char*>(block), kTarBlock)) {
            why = members == 0 ? "it is not a tar archive" : "the tar archive is cut short";
            return -1;
        }
        at += kTarBlock;
        if (std::all_of(std::begin(block), std::end(block), [](unsigned char c) { return c == 0; }))
            break;   // the end-of-archive block
        std::uint64_t size = 0;
        if (!HeaderChecksumHolds(block) || !TarOctal(reinterpret_cast<const char*>(block) + 124, 12, size)) {
            why = members == 0 ? "it is not a tar archive" : "the tar archive is damaged";
            return -1;
        }
        const std::uint64_t data = (size + kTarBlock - 1) / kTarBlock * kTarBlock;
        if (at + data > fileSize) {
            why = "the tar archive is cut short";
            return -1;
        }
        at += data;
        file.seekg(static_cast<std::streamoff>(at));
        ++members;
    }
    if (members == 0) {
        why = "the tar archive is empty";
        return -1;
    }
    return 0;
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
    if (session.PackChannelFiles() != 0)
        return -1;
    std::int32_t size = 0;
    if (session.QueryFileSizeByPath(kChannelArchivePath, size) != 0)
        return -1;
    const std::optional<std::string> folder = desk.op.BrowseFolder(kBackupFolderTitle);
    if (!folder)
        return -1;
    const std::string localName = ChannelArchiveName(*folder, size);
    desk.op.AppendLog(localName);
    // A download that failed has said so and left no file; it is not the backup's end.
    if (desk.ftp.FtpDownload(address[0], address[1], address[2], address[3], kChannelArchivePath, localName, size) !=
        0)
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
    if (desk.ftp.FtpUpload(address[0], address[1], address[2], address[3], *archive, kChannelArchivePath, 0) != 0)
        return -1;
    desk.op.AppendLog("### Start Restore ###");
    CDeskSession session(desk, address);
    if (session.UnpackChannelFiles() != 0)
        return -1;
    desk.op.AppendLog("### End Restore ###");
    // The restored receiver restarts its GUI; the next one in line is the next address.
    desk.state.receiverAddress = NextAddress(address);
    desk.state.windowCaption = MainWindowCaption(desk.state.receiverAddress);
    desk.op.ExchangeData(false);
    return 0;
}

}  // namespace boxdeck
