#pragma once
// Files of the receiver's root read and written by boxsim from outside. The receiver's
// root shell may have made any of them a link ("ln -sf /etc/shadow /etc/shadow"); the
// kernel resolves every link as if the receiver's root were "/", so none leads to the
// host's own files.
#include <sys/types.h>

#include <optional>
#include <string>

namespace boxsim {

// The whole text of <rootDir>/<path>; nothing when it cannot be read.
std::optional<std::string> ReadRootFile(const std::string& rootDir, const std::string& path);

// Replaces the text of <rootDir>/<path> in place (the inode stays: a bind mount may show
// it elsewhere), creating the file with `mode` when it is missing. False on failure.
bool WriteRootFile(const std::string& rootDir, const std::string& path, const std::string& text, mode_t mode);

}  // namespace boxsim
