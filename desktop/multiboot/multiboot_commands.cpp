/*
 * Turns a command and a storage location into the receiver's command line, and a location into its
 * paths, using fixed tables. MultibootCommandLine finds the command's row in kCommandLines, takes
 * the HDD, USB or MMC column by LocationIndex and has Fill put in the names and the number.
 * MultibootStepName searches kStepNames the same way. Every table is indexed through
 * LocationIndex, which sends any value that is not a storage location to 0, the HDD texts.
 */
#include "multiboot/multiboot_commands.h"

#include <array>
#include <utility>

namespace boxdeck {
namespace {

using LineFormats = std::array<const char*, 3>;  // HDD, USB, MMC

// Written out per location rather than built from the mount point: the lines differ in
// small ways the tools are used to (the hard disk's install takes no argument, some
// "cd" lines end in a slash).
constexpr std::pair<MultibootCommand, LineFormats> kCommandLines[] = {
    {MultibootCommand::ListImages,
     {"cd /hdd/mboot/bin;./list_images", "cd /mnt/usb/mboot/bin;./list_images", "cd /mmc/mboot/bin;./list_images"}},
    // The boot hook (/var/bin/extra_run) starts one root's boot menu. The installer
    // points it at its root once it has succeeded, so a failed install leaves it alone; a
    // removal takes it away only when it starts the menu of the root being removed.
    {MultibootCommand::InstallMultiboot,
     {"cd tmp;tar zxf install.tar;./install", "cd tmp;tar zxf install.tar;./install /mnt/usb",
      "cd tmp;tar zxf install.tar;./install /mmc"}},
    {MultibootCommand::RemoveMultiboot,
     {"grep -qx root=/hdd/mboot /var/bin/extra_run && rm /var/bin/extra_run;rm -rf /hdd/mboot 1>/dev/null && echo SUCCESS",
      "grep -qx root=/mnt/usb/mboot /var/bin/extra_run && rm /var/bin/extra_run;rm -rf /mnt/usb/mboot 1>/dev/null && "
      "echo SUCCESS",
      "grep -qx root=/mmc/mboot /var/bin/extra_run && rm /var/bin/extra_run;rm -rf /mmc/mboot 1>/dev/null && "
      "echo SUCCESS"}},
    {MultibootCommand::AddImage,
     {"cd /hdd/mboot/bin;./mboot %s", "cd /mnt/usb/mboot/bin;./mboot %s", "cd /mmc/mboot/bin;./mboot %s"}},
    {MultibootCommand::ActivateImage,
     {"cd /hdd/mboot/bin/;./activeboot %s %d", "cd /mnt/usb/mboot/bin/;./activeboot %s %d",
      "cd /mmc/mboot/bin/;./activeboot %s %d"}},
    {MultibootCommand::RemoveImage,
     {"rm -rf /hdd/mboot/images/%s && echo SUCCESS", "rm -rf /mnt/usb/mboot/images/%s && echo SUCCESS",
      "rm -rf /mmc/mboot/images/%s && echo SUCCESS"}},
    {MultibootCommand::ImageExists,
     {"cd /hdd/mboot/images/%s && echo SUCCESS", "cd /mnt/usb/mboot/images/%s && echo SUCCESS",
      "cd /mmc/mboot/images/%s && echo SUCCESS"}},
    {MultibootCommand::BackupImage,
     {"cd /hdd/mboot/bin;./backup_image %s", "cd /mnt/usb/mboot/bin;./backup_image %s",
      "cd /mmc/mboot/bin;./backup_image %s"}},
    {MultibootCommand::RestoreImage,
     {"cd /hdd/mboot/bin;./restore_image %s", "cd /mnt/usb/mboot/bin;./restore_image %s",
      "cd /mmc/mboot/bin;./restore_image %s"}},
    {MultibootCommand::GetSwapInfo,
     {"cd /hdd/mboot/bin;./get_swap", "cd /mnt/usb/mboot/bin;./get_swap", "cd /mmc/mboot/bin;./get_swap"}},
    {MultibootCommand::SetupSwap,
     {"cd /hdd/mboot/bin/;./setupSwap /hdd %d", "cd /mnt/usb/mboot/bin/;./setupSwap /mnt/usb %d",
      "cd /mmc/mboot/bin/;./setupSwap /mmc %d"}},
    {MultibootCommand::RemoveSwap,
     {"cd /hdd/mboot/bin/;./removeSwap /hdd", "cd /mnt/usb/mboot/bin/;./removeSwap /mnt/usb",
      "cd /mmc/mboot/bin/;./removeSwap /mmc"}},
    {MultibootCommand::RenameImage,
     {"mv /hdd/mboot/images/%s /hdd/mboot/images/%s", "mv /mnt/usb/mboot/images/%s /mnt/usb/mboot/images/%s",
      "mv /mmc/mboot/images/%s /mmc/mboot/images/%s"}},
};

// A command without a row here is logged as "multiboot step".
constexpr std::pair<MultibootCommand, const char*> kStepNames[] = {
    {MultibootCommand::ListImages, "multiboot list"},     {MultibootCommand::InstallMultiboot, "multiboot install"},
    {MultibootCommand::RemoveMultiboot, "multiboot removal"}, {MultibootCommand::AddImage, "image add"},
    {MultibootCommand::ActivateImage, "image select"},    {MultibootCommand::RemoveImage, "image removal"},
    {MultibootCommand::ImageExists, "image check"},       {MultibootCommand::BackupImage, "image backup"},
    {MultibootCommand::RestoreImage, "image restore"},    {MultibootCommand::GetSwapInfo, "swap report"},
    {MultibootCommand::SetupSwap, "swap making"},         {MultibootCommand::RemoveSwap, "swap removal"},
    {MultibootCommand::RenameImage, "image rename"},
};

// Both arrays are read through LocationIndex, so their order must stay HDD, USB, MMC, the same as
// kCommandLines' columns.
constexpr const char* kMountPoints[] = {"/hdd", "/mnt/usb", "/mmc"};
constexpr const char* kLocationNames[] = {"HDD", "USB", "MMC"};

// Fills the format's "%s" with the texts in turn and "%d" with the number.
std::string Fill(std::string_view format, std::string_view first, std::string_view second, int number)
{
    // The first %s takes `first` and every later one takes `second`; each %d takes `number`. "mv
    // /mmc/mboot/images/%s /mmc/mboot/images/%s" with "a" and "b" gives "mv /mmc/mboot/images/a
    // /mmc/mboot/images/b". Any other '%', or a '%' that ends the format, is copied as it stands.
    std::string line;
    int texts = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (format[i + 1] == 's')
                line += texts++ == 0 ? first : second;
            else
                line += std::to_string(number);
            // Skips the letter after '%' so it is not copied as well.
            ++i;
            continue;
        }
        line += format[i];
    }
    return line;
}

std::string Root(StorageLocation location)
{
    // Usb gives "/mnt/usb" + "/mboot", that is "/mnt/usb/mboot".
    return std::string(MountPoint(location)) + "/mboot";
}

}  // namespace

bool IsStorageLocation(StorageLocation location)
{
    // None, or any other value, is not a location.
    return location == StorageLocation::Hdd || location == StorageLocation::Usb || location == StorageLocation::Mmc;
}

int LocationIndex(StorageLocation location)
{
    // The cast relies on Hdd, Usb and Mmc having the values 0, 1 and 2; anything else falls back
    // to 0.
    return IsStorageLocation(location) ? static_cast<int>(location) : 0;
}

const char* MountPoint(StorageLocation location)
{
    // A non-location gives "/hdd", through LocationIndex's fallback.
    return kMountPoints[LocationIndex(location)];
}

const char* LocationName(StorageLocation location)
{
    return kLocationNames[LocationIndex(location)];
}

std::string MultibootCommandLine(MultibootCommand command, StorageLocation location, std::string_view name,
                                 int number, std::string_view second)
{
    // A linear search over the rows; a command with no row gives an empty line.
    for (const auto& [which, formats] : kCommandLines)
        if (which == command)
            return Fill(formats[LocationIndex(location)], name, second, number);
    return {};
}

const char* MultibootStepName(MultibootCommand command)
{
    // The same lookup as MultibootCommandLine, over kStepNames.
    for (const auto& [which, name] : kStepNames)
        if (which == command)
            return name;
    return "multiboot step";
}

std::string StagedImagePath(StorageLocation location)
{
    // Usb gives "/mnt/usb/mboot/install/box_update.img".
    return Root(location) + "/install/box_update.img";
}

std::string BackupFileName(std::string_view name)
{
    return "mBoot_" + std::string(name) + ".backup";
}

std::string ReceiverBackupPath(StorageLocation location, std::string_view name)
{
    // Mmc and "abc" give "/mmc/mboot/tmp/mBoot_abc.backup".
    return Root(location) + "/tmp/" + BackupFileName(name);
}

}  // namespace boxdeck
