/*
 * Reads and writes files inside the receiver's root using openat2 with RESOLVE_IN_ROOT, so each
 * lookup starts from a descriptor of the root and every link resolves against it. OpenInRoot opens
 * the root as an O_PATH directory and makes the path relative to it. It then retries openat2 for
 * as long as the kernel answers EAGAIN. ReadRootFile and WriteRootFile loop read or write until
 * the whole text has moved, retrying after EINTR.
 */
#include "common/root_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/unique_fd.h"

namespace boxsim {
namespace {

CUniqueFd OpenInRoot(const std::string& rootDir, const std::string& path, int flags, mode_t mode)
{
    // The O_PATH descriptor is only the anchor of the lookup. No data is ever read through it.
    const CUniqueFd root(open(rootDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return CUniqueFd();
    // An empty path or "/" means the root itself ("."). Otherwise one leading slash is dropped, so
    // "/etc/shadow" becomes "etc/shadow" relative to the root descriptor.
    const std::string relative = path.empty() || path == "/" ? "." : path.substr(path[0] == '/' ? 1 : 0);
    open_how how{};
    // O_NONBLOCK keeps the open of a fifo from waiting for a writer. O_NOCTTY keeps a terminal
    // device in the root from becoming the controlling terminal.
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // openat2 rejects a nonzero mode unless O_CREAT is set, so the mode is passed only when
    // creating.
    how.mode = (flags & O_CREAT) ? mode : 0;
    // RESOLVE_NO_MAGICLINKS also refuses /proc-style links, which would otherwise jump to an
    // already-open file outside the root.
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = syscall(SYS_openat2, root.Get(), relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);  // a rename raced the lookup; the kernel asks to retry
    return CUniqueFd(static_cast<int>(fd));
}

}  // namespace

std::optional<std::string> ReadRootFile(const std::string& rootDir, const std::string& path)
{
    const CUniqueFd file = OpenInRoot(rootDir, path, O_RDONLY, 0);
    if (!file.Valid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(file.Get(), buffer, sizeof buffer);
        if (got == 0)
            return text;
        // EINTR just repeats the read. Any other error drops the text read so far.
        if (got < 0 && errno != EINTR)
            return std::nullopt;  // a fifo planted in the root answers EAGAIN: no text there
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteRootFile(const std::string& rootDir, const std::string& path, const std::string& text, mode_t mode)
{
    const CUniqueFd file = OpenInRoot(rootDir, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (!file.Valid())
        return false;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = write(file.Get(), text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write is treated as a failure, so the loop cannot spin without progress.
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace boxsim
