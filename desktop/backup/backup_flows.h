#pragma once
// The receiver's channel lists and flash contents saved to the PC and written back.
// Each flow returns 0 when it reached its success end and -1 when it stopped (the
// operator has been told why, or cancelled a dialog).
#include <cstdint>
#include <string>

#include "app/desk.h"

namespace boxdeck {

// Where the archives lie on the receiver and what the restore's dialogs offer.
inline constexpr char kChannelArchivePath[] = "/tmp/backup.tar";
inline constexpr char kChannelFileFilter[] = "channel file (*.tar)|*.tar|";
// The flash dump package: the working directory's, else the installed one.
inline constexpr char kFlashDumpPackage[] = "flashdump.tar.gz";
inline constexpr char kFlashDumpPackageTarget[] = "/tmp/flashdump.tar.gz";

// "channel_<size>.tar" in the folder.
std::string ChannelArchiveName(const std::string& folder, std::int32_t size);
// What the dump tool writes on the receiver for a backup option, and the PC file:
// "<model>_update.img", "<model>_var.tar.gz" or "<model>.all" in the folder.
std::string FlashDumpFile(FlashBackupOption option);
std::string FlashBackupName(FlashBackupOption option, const std::string& folder, const std::string& model);

// Service/Bouquet Backup: packs the channel files on the receiver and downloads the
// archive into a folder the operator picks.
int BackupChannelList(CDesk& desk);
// Service/Bouquet Restore: uploads a channel archive, unpacks it over the receiver's
// root, restarts the GUI and moves the address box on to the next receiver.
int RestoreChannelList(CDesk& desk);
// Flash Backup START: dumps the flash part the backup option names and downloads it.
int BackupFlash(CDesk& desk);
// Flash Restore START: uploads a var archive or a combined file and lets the receiver
// write it back and reboot.
int RestoreFlash(CDesk& desk);

}  // namespace boxdeck
