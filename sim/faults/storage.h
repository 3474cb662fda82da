#pragma once
// Storage faults: a receiver whose hard disk, USB stick or MMC card is missing, or whose
// location holds only a few kilobytes.
//   storage-missing hdd|usb|mmc        no /hdd, no /mnt/usb, or no card in the slot
//   storage-full hdd|usb|mmc [KIB]     the location is a file system of KIB KiB in all
//                                      (16 when not given), so writes there run out
// Applied to the receiver's root before it boots, inside boxsim's own mount namespace:
// the shell and the FTP server see the same small file system, the host never does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace boxsim {

struct StorageFault {
    enum class Kind { Missing, Full };
    Kind kind = Kind::Missing;
    std::string location;  // "hdd", "usb" or "mmc"
    std::uint64_t kib = 16;
};

// One line's argument ("hdd", "usb 2048"). An error text, empty when it was good.
std::string ParseStorageFault(StorageFault::Kind kind, std::string_view argument, StorageFault& fault);

// Mounts a tmpfs of `kib` KiB with the access `mode` (octal text) on `dir`, made if missing.
bool MountSmallFileSystem(const std::filesystem::path& dir, std::uint64_t kib, const std::string& mode,
                          std::string& error);

// Removes the missing locations and mounts the small ones under `root`. Needs root and a
// private mount namespace.
bool ApplyStorageFaults(const std::string& root, const std::vector<StorageFault>& faults, std::string& error);

}  // namespace boxsim
