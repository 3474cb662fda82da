#pragma once
// How long each backup and restore step waits for the receiver's next output. A step as
// a whole ends at the session's multiple of it (CTelnetSession::kStepLimitFactor), even
// when the receiver keeps talking without its prompt.
#include <chrono>
#include <cstdint>

namespace boxdeck {

// What a slow receiver still manages: reading its flash, writing it.
inline constexpr std::int64_t kSlowFlashReadBytesPerSecond = 256 * 1024;
inline constexpr std::int64_t kSlowFlashWriteBytesPerSecond = 64 * 1024;
// The most flash a backup or restore moves: a combined file's update image.
inline constexpr std::int64_t kFlashImageBytes = 8392768;

struct BackupWaits {
    // tar over the channel lists (a few KB) and over /var, printing a line a file
    std::chrono::milliseconds tar{30000};
    // the dump tool reads the flash about three times (check, copy, CRC) without a word
    std::chrono::milliseconds flashDump{std::chrono::seconds(3 * kFlashImageBytes / kSlowFlashReadBytesPerSecond)};
    // flashtools writes the image part of a combined file without a word
    std::chrono::milliseconds flashWrite{std::chrono::seconds(kFlashImageBytes / kSlowFlashWriteBytesPerSecond + 30)};
};

// The limits every backup and restore step uses; tests and benchmarks may shorten them.
BackupWaits& CurrentBackupWaits();

}  // namespace boxdeck
