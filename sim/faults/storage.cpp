/*
 * Parses the storage-missing and storage-full arguments and applies them to the receiver's root.
 * ParseStorageFault checks the location and optional size into a StorageFault. ApplyStorageFaults
 * then takes the faults in script order and maps each location to its directory. It either mounts
 * a tmpfs of the given size there, takes the MMC card out, or removes the hdd or usb directory. It
 * stops at the first failure with `error` set. The small /tmp mount also goes through
 * MountSmallFileSystem.
 */
#include "faults/storage.h"

#include <sys/mount.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace boxsim {
namespace {

namespace fs = std::filesystem;

// 1024 * 1024 KiB, the largest size a full location may take.
constexpr std::uint64_t kLargestKib = 1024 * 1024;  // a full location is small by intent

// Where a location's files live in the receiver's root. The MMC card's files stay in
// their own directory, which the mount stub links to /mmc while the card is mounted.
fs::path StorageDir(const fs::path& root, const std::string& location)
{
    if (location == "hdd")
        return root / "hdd";
    if (location == "usb")
        return root / "mnt/usb";
    // Every name other than hdd and usb lands on the card's directory. Only "hdd", "usb" and "mmc"
    // pass ParseStorageFault.
    return root / ".boxsim/mmccard";
}

bool RemoveEmptyDir(const fs::path& dir, std::string& error)
{
    std::error_code code;
    // symlink_status keeps a link named like the location from being followed, so only a real
    // directory is removed. A missing location already counts as done. fs::remove refuses a
    // directory that still holds files, which then yields the error.
    if (fs::is_directory(fs::symlink_status(dir)) && !fs::remove(dir, code)) {
        error = "cannot remove " + dir.string() + ": " + code.message();
        return false;
    }
    return true;
}

// No card in the slot: no card device, and /mmc an empty directory instead of the link
// to the card's files.
bool TakeOutCard(const fs::path& root, std::string& error)
{
    std::error_code code;
    // A card device that is already absent is not an error.
    fs::remove(root / "dev/scsi/host0/bus0/target0/lun0/disc", code);
    const fs::path mountPoint = root / "mmc";
    // Only a link at /mmc is removed. A real directory there is kept as is, and create_directories
    // then succeeds on it.
    if (fs::is_symlink(fs::symlink_status(mountPoint)))
        fs::remove(mountPoint, code);
    fs::create_directories(mountPoint, code);
    if (code) {
        error = "cannot take the card out: " + code.message();
        return false;
    }
    return true;
}

}  // namespace

std::string ParseStorageFault(StorageFault::Kind kind, std::string_view argument, StorageFault& fault)
{
    const char* name = kind == StorageFault::Kind::Missing ? "storage-missing" : "storage-full";
    const auto space = argument.find_first_of(" \t");
    const std::string_view location = argument.substr(0, space);
    std::string_view size = space == std::string_view::npos ? "" : argument.substr(space);
    // Leading blanks of the size are skipped. The min with size() covers an all-blank rest, where
    // find_first_not_of gives npos.
    size.remove_prefix(std::min(size.find_first_not_of(" \t"), size.size()));
    if (location != "hdd" && location != "usb" && location != "mmc")
        return std::string(name) + " needs a location: hdd, usb or mmc";
    fault.kind = kind;
    fault.location = location;
    // The default of 16 KiB is set before the size is read, so "storage-full usb" alone holds 16
    // KiB.
    fault.kib = 16;
    if (size.empty())
        return {};
    if (kind == StorageFault::Kind::Missing)
        return "storage-missing takes only the location";
    std::uint64_t kib = 0;
    const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), kib);
    // Accepts whole numbers from 4 to kLargestKib only: "usb 2048" gives 2048, while "usb 2M" or
    // "usb 2" fail.
    if (ec != std::errc{} || end != size.data() + size.size() || kib < 4 || kib > kLargestKib)
        return "storage-full needs a size of 4 to " + std::to_string(kLargestKib) + " KiB, got '" +
               std::string(size) + "'";
    fault.kib = kib;
    return {};
}

bool MountSmallFileSystem(const fs::path& dir, std::uint64_t kib, const std::string& mode, std::string& error)
{
    std::error_code code;
    // A failure to create the directory is not reported here, because the mount below then fails
    // and reports it.
    fs::create_directories(dir, code);
    // With 2048 and "755", the options read "size=2048k,mode=755".
    const std::string options = "size=" + std::to_string(kib) + "k,mode=" + mode;
    // The tmpfs covers whatever the directory held before, for as long as the mount lasts.
    if (mount("boxsim-storage", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error = "cannot mount a small file system on " + dir.string() + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool ApplyStorageFaults(const std::string& root, const std::vector<StorageFault>& faults, std::string& error)
{
    for (const StorageFault& fault : faults) {
        const fs::path dir = StorageDir(root, fault.location);
        bool done = false;
        // A full fault mounts on the location's directory whatever the location is. For mmc, that
        // is the card's own directory, not /mmc.
        if (fault.kind == StorageFault::Kind::Full)
            done = MountSmallFileSystem(dir, fault.kib, "755", error);
        else if (fault.location == "mmc")
            done = TakeOutCard(root, error);
        else
            done = RemoveEmptyDir(dir, error);
        if (!done)
            return false;
    }
    return true;
}

}  // namespace boxsim
