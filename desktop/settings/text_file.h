#pragma once
// Reading the two small text files of the desk ("Boxdeck.ini", "model.ini").
//
// They hold a couple of short lines each. Whatever else stands under their names (a FIFO
// nobody writes to, a link to /dev/zero, a folder, a huge file) must cost neither a hang
// nor the program's memory: only regular files are read, without blocking, and only up
// to a cap.
#include <cstddef>
#include <filesystem>
#include <string>

namespace boxdeck {

// Far more than either file ever holds (a line of 100 KB is still read).
inline constexpr std::size_t kSmallTextFileLimit = 1024 * 1024;

struct SmallTextFile {
    enum class Status { Read, Missing, Unusable } status = Status::Missing;
    std::string content;   // the bytes, when Read
    std::string whyNot;    // why the file could not be used, when Unusable ("permission denied", …)
};

// Reads `file` when it is a regular file of at most `limit` bytes. A file that does not
// exist is Missing; one that exists but cannot be opened or read, is no regular file or
// is larger than `limit` is Unusable, with the reason.
SmallTextFile ReadSmallTextFile(const std::filesystem::path& file, std::size_t limit = kSmallTextFileLimit);

}  // namespace boxdeck
