#pragma once
// tmp-size KIB: the receiver's /tmp is a RAM file system of KIB KiB, as on a receiver with
// little memory: "df /tmp" shows that size, and a write that outgrows it fails with "No
// space left on device". Mounted in boxsim's own mount namespace before the receiver
// boots, so the shell and the FTP server share it and the host's directory stays as it was.
#include <cstdint>
#include <string>
#include <string_view>

namespace boxsim {

// The size in KiB from a line's argument. An error text, empty when it was good.
std::string ParseTmpSize(std::string_view argument, std::uint64_t& kib);

// Mounts the small /tmp under `root`. Needs root and a private mount namespace.
bool ApplyTmpSize(const std::string& root, std::uint64_t kib, std::string& error);

}  // namespace boxsim
