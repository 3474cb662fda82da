#pragma once
// The command lines of the multiboot tool set, one per storage location, and the
// receiver paths the flows upload to. Pure text: nothing here talks to a receiver.
//
// The multiboot root is the location's mount point followed by "/mboot"; its "bin" holds
// the tools, which run with "bin" as the working directory.
#include <string>
#include <string_view>

#include "app/desk_state.h"

namespace boxdeck {

// A location the flows pass (HDD, USB or MMC); None has no texts.
bool IsStorageLocation(StorageLocation location);
// 0, 1, 2 for HDD, USB, MMC.
int LocationIndex(StorageLocation location);

// "/hdd", "/mnt/usb", "/mmc".
const char* MountPoint(StorageLocation location);
// "HDD", "USB", "MMC".
const char* LocationName(StorageLocation location);

enum class MultibootCommand {
    ListImages,
    InstallMultiboot,
    RemoveMultiboot,
    AddImage,
    ActivateImage,
    RemoveImage,
    ImageExists,
    BackupImage,
    RestoreImage,
    GetSwapInfo,
    SetupSwap,
    RemoveSwap,
    RenameImage,
};

// The command line of `command` at `location`. `name` fills the image name (the old name
// for RenameImage, whose new name is `second`); `number` fills the decimal of
// ActivateImage and SetupSwap. The names must have passed IsCommandName.
std::string MultibootCommandLine(MultibootCommand command, StorageLocation location, std::string_view name = {},
                                 int number = 0, std::string_view second = {});

// What the step of `command` is called in the operator's log ("image add", ...).
const char* MultibootStepName(MultibootCommand command);
inline constexpr char kRebootStep[] = "reboot";
inline constexpr char kCardFormatStep[] = "card format";
inline constexpr char kBackupSizeStep[] = "backup size query";

// The card is remounted before the MMC listing.
inline constexpr char kMmcRemountLine[] = "umount /mmc;mount -t ext3 /dev/scsi/host0/bus0/target0/lun0/disc /mmc";
inline constexpr char kRebootLine[] = "reboot";
inline constexpr char kMmcFormatScriptPath[] = "/tmp/.mmcformat";

// Where an image to be added is staged: "<root>/install/box_update.img".
std::string StagedImagePath(StorageLocation location);
// "mBoot_" + name + ".backup", the backup file's name on the receiver and on the PC.
std::string BackupFileName(std::string_view name);
// "<root>/tmp/mBoot_NAME.backup".
std::string ReceiverBackupPath(StorageLocation location, std::string_view name);

}  // namespace boxdeck
