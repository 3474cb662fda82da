#pragma once
// The checks around the image's upload that keep a receiver from flashing what it cannot
// hold or what did not arrive whole: room in its /tmp (RAM) before the upload, and the
// upload's size and checksum after it, both before the GUI is stopped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/desk.h"

namespace boxdeck {

class CTelnetSession;

// What /tmp must hold beside the image: the start line copies the flash tool and its
// font there before it flashes.
inline constexpr std::uint64_t kTmpMarginBytes = 512 * 1024;

// The figures of /tmp's row in "df" output (1K blocks); nothing when no row could be read.
struct DfFigures {
    std::uint64_t totalKib = 0;
    std::uint64_t availableKib = 0;
};
std::optional<DfFigures> ParseDfOutput(const std::vector<std::string>& lines);

// On a logged-in session: types `line` and collects the lines the command printed until
// the shell's prompt is back; the session stays logged in for the next line. 0 or -2.
int TypeForLines(CTelnetSession& session, const std::string& line, const std::string& step,
                 std::vector<std::string>& output);

// Reads the free room of the receiver's /tmp ("df /tmp"). 0 when the image and the margin
// fit, or when the receiver gives no figure for it (logged: the upload's own failure
// still guards it); -1 when it does not fit (both figures logged); the session's failure
// (logged) otherwise. `figures` gets what df said, when it said it.
int CheckTmpRoom(CDesk& desk, const Ipv4Octets& address, std::uint64_t imageBytes,
                 std::optional<DfFigures>* figures = nullptr);

// The PC's side of the upload check: the file's size, MD5 and CRC-32.
struct FileDigests {
    bool read = false;
    std::uint64_t size = 0;
    std::string md5;         // 32 lower-case hexadecimal digits
    std::uint32_t crc32 = 0;
};
FileDigests DigestFile(const std::string& path);

// After the upload: the size of "/tmp/AutoUpdate.img" (the file-size query) and, where the
// receiver's busybox has md5sum or crc32, its checksum against the PC's. 0 when they agree
// (the log says what was compared), -1 on a mismatch (logged with both values), the
// session's failure (logged) otherwise.
int VerifyUpload(CDesk& desk, const Ipv4Octets& address, const FileDigests& local);

// The checksum line of md5sum or crc32 for `path`: its first word when it has the length
// of that tool's digest in hexadecimal, else empty.
std::string ChecksumFromOutput(const std::vector<std::string>& lines, std::size_t digits);

}  // namespace boxdeck
