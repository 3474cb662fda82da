#pragma once
// Whole-file reading for the two small text files of the desk.
#include <filesystem>
#include <optional>
#include <string>

namespace boxdeck {

// The bytes of `file`, or nothing when it cannot be opened or read (a folder opens but
// cannot be read).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

}  // namespace boxdeck
