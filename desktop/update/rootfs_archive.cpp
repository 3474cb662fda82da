/*
 * Builds a gzip-compressed ustar archive of a directory tree in memory. PackRootFileSystem first
 * walks the whole tree with Collect into a sorted entry list that starts with "./" and puts
 * parents before children, so unreadable entries and device files are refused before anything is
 * compressed. It then streams one 512-byte header per entry from MakeHeader, plus each regular
 * file's contents from CopyFile, into a single CGzipSink, and ends with two zero blocks. Every
 * helper reports failure through Fail, which leaves the reason in the caller's whyNot; the whole
 * pack then returns -1.
 */
#include "update/rootfs_archive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace boxdeck {
namespace {

namespace fs = std::filesystem;

// Tar works in 512-byte blocks: each header fills one block, and each file's data is padded to a
// whole number of blocks.
constexpr std::size_t kBlock = 512;
using TarHeader = std::array<char, kBlock>;

// Returns -1 so that int-returning callers can return it directly; bool callers ignore the value
// and return false themselves.
int Fail(std::string* whyNot, std::string reason)
{
    if (whyNot)
        *whyNot = std::move(reason);
    return -1;
}

// An octal number in a field of `size` bytes, zero-terminated.
bool PutOctal(char* field, std::size_t size, std::uint64_t value)
{
    // Writes size - 1 zero-padded digits, and snprintf adds the terminating zero. For example,
    // mode 0755 in the 8-byte field becomes "0000755" followed by a zero byte. A value that needs
    // more digits makes n too large and is refused, so the 12-byte size field holds at most 8^11 -
    // 1 bytes.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(size - 1),
                                static_cast<unsigned long long>(value));
    if (n < 0 || static_cast<std::size_t>(n) != size - 1)
        return false;
    std::memcpy(field, text, size);
    return true;
}

// The name into "name" (100 bytes), or split at a "/" into "prefix" (155) and "name".
bool PutName(TarHeader& h, const std::string& name)
{
    if (name.size() <= 100) {
        std::memcpy(h.data(), name.data(), name.size());
        return true;
    }
    // Tries each slash from the left and takes the first split whose prefix fits 155 bytes and
    // whose remainder is non-empty and fits 100. For example, a 150-byte name with slashes at 1
    // and 60 fails at 1 (148 bytes left) and splits at 60 (prefix 60, name 89). A directory's
    // trailing slash can never be the split point.
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        if (slash <= 155 && name.size() - slash - 1 <= 100 && slash + 1 < name.size()) {
            std::memcpy(h.data() + 345, name.data(), slash);
            std::memcpy(h.data(), name.data() + slash + 1, name.size() - slash - 1);
            return true;
        }
    }
    return false;
}

struct Entry {
    std::string name;  // "./etc/passwd", directories end in "/"
    char type;         // '0' file, '2' symbolic link, '5' directory
    // Filled by lstat, so a symbolic link's own mode and time are archived, not its target's.
    struct stat info;
    std::string link;
};

bool MakeHeader(const Entry& e, std::uint64_t size, TarHeader& h, std::string* whyNot)
{
    // Zero-filling first leaves every unset field zero and every shorter string zero-terminated.
    h.fill(0);
    if (!PutName(h, e.name)) {
        Fail(whyNot, "name too long for the archive: " + e.name);
        return false;
    }
    if (e.link.size() > 100) {
        Fail(whyNot, "link target too long for the archive: " + e.name);
        return false;
    }
    // Keeps only the permission, setuid, setgid and sticky bits; the file type goes in the type
    // flag at byte 156. Owner and group ids are written as 0.
    PutOctal(h.data() + 100, 8, e.info.st_mode & 07777);
    PutOctal(h.data() + 108, 8, 0);
    PutOctal(h.data() + 116, 8, 0);
    if (!PutOctal(h.data() + 124, 12, size) ||
        !PutOctal(h.data() + 136, 12, static_cast<std::uint64_t>(std::max<time_t>(e.info.st_mtime, 0)))) {
        Fail(whyNot, "too large for the archive: " + e.name);
        return false;
    }
    h[156] = e.type;
    std::memcpy(h.data() + 157, e.link.data(), e.link.size());
    std::memcpy(h.data() + 257, "ustar", 6);
    std::memcpy(h.data() + 263, "00", 2);
    std::memcpy(h.data() + 265, "root", 4);
    std::memcpy(h.data() + 297, "root", 4);
    // The checksum is the unsigned sum of all 512 bytes, with its own field counted as eight
    // spaces. It is at most 512 × 255 = 130560, which fits the six octal digits written below,
    // followed by a zero and a space.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : h)
        sum += static_cast<unsigned char>(c);
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    h[155] = ' ';
    return true;
}

// Collects the tree in sorted order, parents before children.
bool Collect(const fs::path& dir, const std::string& prefix, std::vector<Entry>& entries, std::string* whyNot)
{
    std::error_code code;
    std::vector<fs::path> children;
    // An error while iterating ends the loop with code set, and is reported the same way as a
    // directory that cannot be opened.
    for (fs::directory_iterator it(dir, code), end; !code && it != end; it.increment(code))
        children.push_back(it->path());
    if (code) {
        Fail(whyNot, "cannot read " + dir.string() + ": " + code.message());
        return false;
    }
    // Sorting makes the archive order independent of the order in which the directory lists its
    // entries.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        Entry e;
        if (lstat(child.c_str(), &e.info) != 0) {
            Fail(whyNot, "cannot read " + child.string());
            return false;
        }
        e.name = prefix + child.filename().string();
        // The directory is pushed before its children are collected, so an unpacker creates it
        // first; its name, ending in "/", becomes its children's prefix.
        if (S_ISDIR(e.info.st_mode)) {
            e.type = '5';
            e.name += "/";
            entries.push_back(e);
            if (!Collect(child, e.name, entries, whyNot))
                return false;
        } else if (S_ISREG(e.info.st_mode)) {
            e.type = '0';
            entries.push_back(e);
        } else if (S_ISLNK(e.info.st_mode)) {
            e.type = '2';
            e.link = fs::read_symlink(child, code).string();
            entries.push_back(e);
        } else {
            Fail(whyNot, child.string() + " is a device, socket or pipe, which the receiver cannot unpack");
            return false;
        }
    }
    return true;
}

// Deflates into `out` as one gzip member.
class CGzipSink {
public:
    // windowBits 15 + 16 makes zlib write a gzip wrapper, and level 9 is the strongest
    // compression. If initialisation fails, m_ok stays false and every Write and Finish returns
    // false.
    explicit CGzipSink(std::vector<std::uint8_t>& out) : m_out(out)
    {
        m_ok = deflateInit2(&m_stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    // Not copyable, because the z_stream holds zlib's internal state, which the destructor
    // releases once.
    ~CGzipSink() { deflateEnd(&m_stream); }
    CGzipSink(const CGzipSink&) = delete;
    CGzipSink& operator=(const CGzipSink&) = delete;

    bool Write(const void* data, std::size_t size) { return Run(data, size, Z_NO_FLUSH); }
    bool Finish() { return Run(nullptr, 0, Z_FINISH); }

private:
    // Drains output 16 KiB at a time; a completely filled buffer means deflate may have more to
    // give, so the loop runs again. With Z_FINISH it also continues until Z_STREAM_END, which
    // writes the gzip trailer.
    bool Run(const void* data, std::size_t size, int flush)
    {
        if (!m_ok)
            return false;
        m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        m_stream.avail_in = static_cast<uInt>(size);
        std::uint8_t buffer[16384];
        int result = Z_OK;
        do {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof buffer;
            result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR)
                return m_ok = false;
            m_out.insert(m_out.end(), buffer, buffer + (sizeof buffer - m_stream.avail_out));
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return true;
    }

    std::vector<std::uint8_t>& m_out;
    // Value-initialised so that zalloc, zfree and opaque are null, which makes deflateInit2 use
    // zlib's default allocator.
    z_stream m_stream{};
    bool m_ok = false;
};

// Copies exactly the size recorded at collection time, so the data matches the header already
// written. A file that has shrunk since then fails; the extra bytes of a file that has grown are
// left out.
bool CopyFile(const fs::path& file, std::uint64_t size, CGzipSink& sink, std::string* whyNot)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(64 * 1024);
    std::uint64_t left = size;
    while (in && left > 0) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size())));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        sink.Write(buffer.data(), got);
        left -= got;
    }
    if (left != 0) {
        Fail(whyNot, "cannot read " + file.string() + " whole");
        return false;
    }
    static const char zeros[kBlock] = {};
    // Pads to the next block: 1000 bytes get (512 - 488) % 512 = 24 zeros to reach 1024, and a
    // multiple of 512 gets (512 - 0) % 512 = 0.
    return sink.Write(zeros, (kBlock - size % kBlock) % kBlock);
}

}  // namespace

int PackRootFileSystem(const fs::path& dir, std::vector<std::uint8_t>& archive, std::string* whyNot)
{
    archive.clear();
    std::error_code code;
    if (!fs::is_directory(dir, code))
        return Fail(whyNot, dir.string() + " is not a directory");
    Entry top;
    // Uses stat, not lstat, so a directory given through a symbolic link is archived with its
    // target's mode and time.
    if (stat(dir.c_str(), &top.info) != 0)
        return Fail(whyNot, "cannot read " + dir.string());
    top.name = "./";
    top.type = '5';
    std::vector<Entry> entries{top};
    if (!Collect(dir, "./", entries, whyNot))
        return -1;

    CGzipSink sink(archive);
    TarHeader header;
    for (const Entry& e : entries) {
        // Directories and links carry size 0 and no data blocks.
        const std::uint64_t size = e.type == '0' ? static_cast<std::uint64_t>(e.info.st_size) : 0;
        if (!MakeHeader(e, size, header, whyNot) || !sink.Write(header.data(), header.size()))
            return -1;
        // e.name starts with "./", so this path is dir/./…, which names the same file.
        if (size > 0 && !CopyFile(dir / e.name, size, sink, whyNot))
            return -1;
    }
    // Two zero blocks mark the end of a tar archive; Finish then flushes deflate and writes the
    // gzip trailer.
    static const char end[2 * kBlock] = {};
    if (!sink.Write(end, sizeof end) || !sink.Finish())
        return Fail(whyNot, "cannot compress the archive");
    return 0;
}

}  // namespace boxdeck
