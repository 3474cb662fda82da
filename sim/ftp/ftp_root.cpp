/*
 * Confines file access to one root directory. Open keeps an O_PATH descriptor of that directory.
 * Every later call opens its target relative to that descriptor through openat2 with
 * RESOLVE_IN_ROOT, so links and ".." resolve as if the root were "/". Paths are folded lexically
 * by NormalisePath before they get here. Calls that act on a name first open the parent inside the
 * root, then act on the last component with an *at call that does not follow it. Results are 0 or
 * -errno, and Open must succeed before any other call.
 */
#include "ftp/ftp_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace boxsim::ftp {

namespace {

// The kernel resolves every component, links included, as if `root` were "/".
int OpenInRoot(int root, const std::string& path, int flags, mode_t mode)
{
    // A virtual path such as "/a/b" becomes "a/b" relative to the root descriptor, and "/" becomes
    // "." for the root itself; paths are expected to begin with '/'.
    std::string relative = path.size() > 1 ? path.substr(1) : ".";
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode unless the open creates a file, so the mode is passed only
    // with O_CREAT.
    how.mode = (flags & O_CREAT) ? mode : 0;
    // RESOLVE_IN_ROOT makes absolute links and ".." stop at the root; RESOLVE_NO_MAGICLINKS
    // refuses the /proc-style links that could name a file elsewhere.
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);  // a rename raced the lookup; the kernel asks to retry
    return static_cast<int>(fd);
}

std::string ReadLink(int dir, const char* name)
{
    char buffer[4096];
    // readlinkat writes no terminator and cuts targets longer than the buffer; an error gives an
    // empty string.
    ssize_t length = ::readlinkat(dir, name, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace

std::optional<std::string> NormalisePath(std::string_view cwd, std::string_view arg)
{
    // Relative arguments hang below cwd: cwd "/tmp" with "../etc/./x" joins to "/tmp/../etc/./x",
    // then "tmp" is pushed and popped, "." skipped, leaving "/etc/x".
    std::string joined = arg.starts_with('/') ? std::string(arg) : std::string(cwd) + "/" + std::string(arg);
    std::vector<std::string> parts;
    size_t begin = 0;
    // The <= lets the text after the last slash be examined too; begin then passes size and the
    // loop ends.
    while (begin <= joined.size()) {
        size_t end = joined.find('/', begin);
        if (end == std::string::npos)
            end = joined.size();
        std::string part = joined.substr(begin, end - begin);
        if (part == "..") {
            // Climbing above "/" is refused rather than clamped: cwd "/" with "../x" gives
            // nullopt.
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        begin = end + 1;
    }
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    // No parts left, as for cwd "/" with an empty argument, means the root.
    return path.empty() ? "/" : path;
}

bool CFtpRoot::Open(const std::string& rootDir, std::string& error)
{
    // O_PATH is enough because this descriptor only anchors lookups.
    m_root.Reset(::open(rootDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_root.Valid())
        error = "cannot open the root directory " + rootDir + ": " + std::strerror(errno);
    return m_root.Valid();
}

CUniqueFd CFtpRoot::OpenFile(const std::string& path, int flags, int& result) const
{
    CUniqueFd fd(OpenInRoot(m_root.Get(), path, flags, 0644));
    // errno is read right after the failed open, before anything can change it.
    result = fd.Valid() ? 0 : -errno;
    return fd;
}

int CFtpRoot::Stat(const std::string& path, struct stat& info) const
{
    int result;
    // No O_NOFOLLOW, so a link at the last component is followed and fstat reports the target.
    CUniqueFd fd = OpenFile(path, O_PATH, result);
    if (fd.Valid() && ::fstat(fd.Get(), &info) != 0)
        result = -errno;
    return result;
}

// The parent directory, resolved in the root, and the last component. Operations on a
// name (unlink, mkdir, lstat) then work on that one component and never follow it.
CUniqueFd CFtpRoot::OpenParent(const std::string& path, std::string& name, int& result) const
{
    size_t slash = path.rfind('/');
    // For "/tmp/x" the slash is at 4, name "x", parent "/tmp"; for "/x" the slash is at 0 and the
    // parent is "/".
    name = path.substr(slash + 1);
    if (name.empty()) {  // the root itself has no parent to act in
        result = -EBUSY;
        return {};
    }
    return OpenFile(slash == 0 ? "/" : path.substr(0, slash), O_PATH | O_DIRECTORY, result);
}

int CFtpRoot::LinkStat(const std::string& path, SDirEntry& entry) const
{
    // The root has no parent to stat it in, so it is stat'ed through its own path instead.
    if (path == "/") {
        entry.name = "/";
        return Stat(path, entry.info);
    }
    int result;
    CUniqueFd parent = OpenParent(path, entry.name, result);
    if (!parent.Valid())
        return result;
    if (::fstatat(parent.Get(), entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0)
        return -errno;
    if (S_ISLNK(entry.info.st_mode))
        entry.linkTarget = ReadLink(parent.Get(), entry.name.c_str());
    return 0;
}

int CFtpRoot::ListDirectory(const std::string& path, bool withHidden, std::vector<SDirEntry>& entries) const
{
    int result;
    CUniqueFd fd = OpenFile(path, O_RDONLY | O_DIRECTORY, result);
    if (!fd.Valid())
        return result;
    // fdopendir takes over the descriptor only on success; on failure fd still owns it and closes
    // it on return.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd.Get()), ::closedir);
    if (!dir)
        return -errno;
    int dirFd = fd.Get();
    (void)fd.Release();  // closedir owns it now
    while (dirent* item = ::readdir(dir.get())) {
        std::string name = item->d_name;
        if (name == "." || name == ".." || (name.starts_with('.') && !withHidden))
            continue;
        SDirEntry entry{name, {}, {}};
        // fstatat relative to the directory descriptor, so the entry is looked up in the same
        // directory that was opened.
        if (::fstatat(dirFd, name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // removed while listing
        if (S_ISLNK(entry.info.st_mode))
            entry.linkTarget = ReadLink(dirFd, name.c_str());
        entries.push_back(std::move(entry));
    }
    return 0;
}

int CFtpRoot::OnLastComponent(const std::string& path, int (*change)(int dir, const char* name)) const
{
    std::string name;
    int result;
    CUniqueFd parent = OpenParent(path, name, result);
    // change runs only if the parent opened; otherwise result keeps OpenParent's -errno, for
    // example -EBUSY for "/".
    if (parent.Valid() && change(parent.Get(), name.c_str()) != 0)
        result = -errno;
    return result;
}

int CFtpRoot::Remove(const std::string& path) const
{
    return OnLastComponent(path, [](int dir, const char* name) { return ::unlinkat(dir, name, 0); });
}

int CFtpRoot::MakeDirectory(const std::string& path) const
{
    return OnLastComponent(path, [](int dir, const char* name) { return ::mkdirat(dir, name, 0755); });
}

int CFtpRoot::RemoveDirectory(const std::string& path) const
{
    return OnLastComponent(path, [](int dir, const char* name) { return ::unlinkat(dir, name, AT_REMOVEDIR); });
}

}  // namespace boxsim::ftp
