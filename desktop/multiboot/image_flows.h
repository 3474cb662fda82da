#pragma once
// The Multi page's image flows: the firmware list's selection, adding an image from an
// update image file, removing, selecting (making active), renaming images, rebooting the
// receiver; backing an image up to a folder on the PC and restoring it; swap files and
// the card format. Each returns 0 when it reached its success end, -1 otherwise.
#include <string>
#include <string_view>

#include "app/desk.h"

namespace boxdeck {

// The longest PC path the backup-path box shows whole.
inline constexpr std::size_t kBackupBoxLength = 30;

// The firmware list's selection changed: "Select(*)" and "Backup Firmware <<" follow it,
// and the selection caption names it (" - " and at most 10 characters, then "...").
void OnFirmwareSelChange(CDesk& desk);
int OnAddFirmware(CDesk& desk);
int OnRemoveFirmware(CDesk& desk);
int OnSelectFirmware(CDesk& desk);
int OnRebootReceiver(CDesk& desk);
int OnRenameFirmware(CDesk& desk);

int OnBackupFirmware(CDesk& desk);
int OnRestoreFirmware(CDesk& desk);

int OnMakeSwap(CDesk& desk);
int OnRemoveSwap(CDesk& desk);
int OnMmcFormat(CDesk& desk);

// The selection caption for a firmware list entry.
std::string SelectionCaption(std::string_view entry);
// The PC path of an image's backup file in `folder`: one "/" between them, never two.
std::string BackupPcPath(std::string_view folder, std::string_view imageName);
// What the backup-path box shows of a PC path: the path, or "..." and its last 30
// characters when it has 30 or more.
std::string BackupBoxText(std::string_view pcPath);

// The swap-size choices: "None", "8 MB", ... "128 MB"; the size of entry `index` in
// megabytes (0 for "None" and for indexes outside the list).
inline constexpr int kSwapSizeCount = 7;
const char* SwapSizeText(int index);
int SwapSizeMegabytes(int index);
// The entry of a size in megabytes; -1 when it is not one of the choices.
int SwapSizeIndex(int megabytes);

}  // namespace boxdeck
