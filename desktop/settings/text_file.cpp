/*
 * Reads a small file into memory only after checking, on the open descriptor itself, that it is a
 * regular file within the size cap. A missing file returns the default result, which is Missing.
 * Every other failure goes through Unusable, with a reason taken from errno or from the kind of
 * file. The read asks for one byte more than the cap and loops until end of file, so a file that
 * grows after the size check is still caught.
 */
#include "settings/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "receiver/probe_fd.h"

namespace boxdeck {
namespace {

std::string ErrnoText(int error) { return std::system_category().message(error); }

SmallTextFile Unusable(std::string whyNot)
{
    SmallTextFile result;
    result.status = SmallTextFile::Status::Unusable;
    result.whyNot = std::move(whyNot);
    return result;
}

std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

}  // namespace

SmallTextFile ReadSmallTextFile(const std::filesystem::path& file, std::size_t limit)
{
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const CUniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        // errno is copied at once, before any other call can overwrite it.
        const int error = errno;
        if (error == ENOENT)
            return {};
        return Unusable(ErrnoText(error));
    }
    struct stat info {};
    // Calling fstat on the descriptor rather than the path checks the very object that was opened,
    // even if the name is replaced meanwhile.
    if (::fstat(fd.Get(), &info) != 0)
        return Unusable(ErrnoText(errno));
    if (!S_ISREG(info.st_mode))
        return Unusable("it is " + KindOf(info.st_mode) + ", not a file");
    // Example: with limit 1024, a file reporting 2000 bytes is refused here without being read.
    if (static_cast<std::uintmax_t>(info.st_size) > limit)
        return Unusable("it is larger than " + std::to_string(limit) + " bytes");

    SmallTextFile result;
    result.status = SmallTextFile::Status::Read;
    // One byte past the limit tells a file that grew meanwhile.
    std::string buffer(limit + 1, '\0');
    std::size_t got = 0;
    // read may return fewer bytes than asked, so the loop keeps filling until the buffer holds
    // limit + 1 bytes or read returns 0 at end of file; an interrupted read is retried.
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.Get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unusable(ErrnoText(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Example: limit 1024, and the file was 1000 bytes at fstat but 1500 when read; got reaches
    // 1025 and the file is refused.
    if (got > limit)
        return Unusable("it is larger than " + std::to_string(limit) + " bytes");
    // Trims the buffer to the bytes actually read, so a 10-byte file gives content of length 10.
    buffer.resize(got);
    result.content = std::move(buffer);
    return result;
}

}  // namespace boxdeck
