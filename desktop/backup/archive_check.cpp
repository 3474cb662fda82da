/*
 * Checks tar archives, plain or gzip-compressed at an offset in a file, by walking them block by
 * block without writing anything out. A CByteSource feeds WalkTar, straight from the file or
 * inflated by zlib; WalkTar verifies each header checksum, skips member data, applies GNU long
 * names and collects member names, then drains the source so a gzip trailer is checked.
 * CheckVarArchive and CheckChannelMembers then judge the collected names. Every public function
 * returns 0 or -1, and on -1 sets `why` to a phrase for the operator.
 */
#include "backup/archive_check.h"

#include <fnmatch.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

namespace boxdeck {
namespace {

constexpr std::size_t kTarBlock = 512;
// Cap on the bytes of a GNU long-name entry kept in memory; the rest of a longer name's data is
// still read, then dropped.
constexpr std::size_t kLongestName = 4096;

// Reads up to n bytes; fewer only at the end of the data or on an error (then Failure()
// says why).
class CByteSource {
public:
    virtual ~CByteSource() = default;
    // Callers detect the end or a fault by a count below n and only then ask Failure for a reason.
    virtual std::size_t Read(unsigned char* to, std::size_t n) = 0;
    virtual std::string Failure() const { return {}; }
};

class CFileSource : public CByteSource {
public:
    CFileSource(std::ifstream& file) : m_file(file) {}
    std::size_t Read(unsigned char* to, std::size_t n) override
    {
        m_file.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
        // gcount gives the bytes actually read, so a short last read returns its partial count.
        return static_cast<std::size_t>(m_file.gcount());
    }

private:
    std::ifstream& m_file;
};

// The bytes of one gzip stream, inflated; its CRC and length are checked at its end.
class CGunzipSource : public CByteSource {
public:
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a zlib stream; a
    // failed init leaves m_ready false, and every Read then fails.
    CGunzipSource(std::ifstream& file) : m_file(file) { m_ready = inflateInit2(&m_z, 16 + MAX_WBITS) == Z_OK; }
    ~CGunzipSource() override { inflateEnd(&m_z); }
    CGunzipSource(const CGunzipSource&) = delete;
    CGunzipSource& operator=(const CGunzipSource&) = delete;

    std::size_t Read(unsigned char* to, std::size_t n) override
    {
        if (!m_ready) {
            m_failure = "it cannot be unpacked";
            return 0;
        }
        m_z.next_out = to;
        m_z.avail_out = static_cast<uInt>(n);
        // Runs until the caller's buffer is full, the stream has ended or a failure is recorded;
        // Z_BUF_ERROR only means no progress this round, and the next pass refills the input.
        while (m_z.avail_out > 0 && !m_ended && m_failure.empty()) {
            if (m_z.avail_in == 0 && !Refill())
                break;
            const int result = inflate(&m_z, Z_NO_FLUSH);
            // Bytes after the end of the gzip stream are never inflated; later Reads return 0 with
            // no failure.
            if (result == Z_STREAM_END)
                m_ended = true;
            else if (result != Z_OK && result != Z_BUF_ERROR)
                m_failure = "the gzip data is damaged";
        }
        // What inflate wrote into `to` during this call.
        return n - m_z.avail_out;
    }
    std::string Failure() const override { return m_failure; }

private:
    bool Refill()
    {
        m_file.read(reinterpret_cast<char*>(m_in), sizeof m_in);
        const auto got = static_cast<uInt>(m_file.gcount());
        // The file ending before inflate reports stream end counts as cut short, which is also how
        // a missing gzip trailer shows.
        if (got == 0) {
            m_failure = "the gzip stream is cut short";
            return false;
        }
        m_z.next_in = m_in;
        m_z.avail_in = got;
        return true;
    }

    std::ifstream& m_file;
    z_stream m_z{};
    // m_z.next_in points into this buffer, so a copy of the object would read the original's
    // bytes.
    unsigned char m_in[65536];
    bool m_ready = false;
    bool m_ended = false;
    std::string m_failure;
};

// The octal number of a tar header field: blanks, digits, then a blank or zero byte.
bool TarOctal(const unsigned char* field, std::size_t width, std::uint64_t& value)
{
    value = 0;
    std::size_t i = 0;
    // Leading blanks are allowed: "  0000644 " gives 6*64 + 4*8 + 4 = 420.
    while (i < width && field[i] == ' ')
        ++i;
    const std::size_t first = i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    // At least one digit is required, and the digits must end at a blank, a NUL or the field's
    // full width; an all-blank field or "12x" is rejected.
    return i > first && (i == width || field[i] == ' ' || field[i] == '\0');
}

bool HeaderChecksumHolds(const unsigned char* block)
{
    std::uint64_t stored = 0;
    if (!TarOctal(block + 148, 8, stored))
        return false;
    std::uint64_t sum = 0;
    // The checksum field itself counts as eight blanks, as the tar format defines; every other
    // byte is added as unsigned.
    for (std::size_t i = 0; i < kTarBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : block[i];
    return sum == stored;
}

std::string TextField(const unsigned char* field, std::size_t width)
{
    const auto* text = reinterpret_cast<const char*>(field);
    // strnlen stops at the first NUL, or at the width when the field is full with no terminator.
    return std::string(text, ::strnlen(text, width));
}

// The member's name: a GNU long name when one came before, else the ustar prefix and name.
std::string MemberName(const unsigned char* block, std::string& longName)
{
    // A pending long name is used once and cleared, so it names only the member right after it.
    if (!longName.empty())
        return std::exchange(longName, {});
    const std::string name = TextField(block, 100);
    // Only ustar headers carry the prefix field at offset 345; other headers use the name alone.
    const bool ustar = std::memcmp(block + 257, "ustar", 5) == 0;
    const std::string prefix = ustar ? TextField(block + 345, 155) : std::string();
    return prefix.empty() ? name : prefix + "/" + name;
}

// Reads `size` bytes (the member's data, padded to whole blocks); the first
// kLongestName of them go to `kept` when given. False when they are not all there.
bool ReadData(CByteSource& source, std::uint64_t size, std::string* kept)
{
    // Data is padded to whole 512-byte blocks: a size of 1000 reads 1024 bytes.
    std::uint64_t left = (size + kTarBlock - 1) / kTarBlock * kTarBlock;
    unsigned char buffer[8192];
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
        const std::size_t got = source.Read(buffer, want);
        // At most min(size, 4096) bytes are kept, so padding never enters `kept`.
        if (kept && kept->size() < std::min<std::uint64_t>(size, kLongestName))
            kept->append(reinterpret_cast<const char*>(buffer),
                         std::min<std::size_t>(got, std::min<std::uint64_t>(size, kLongestName) - kept->size()));
        // A short read means the data or the source ended; the caller picks the reason.
        if (got < want)
            return false;
        left -= got;
    }
    return true;
}

// Walks the archive to its end-of-archive block, then reads the source to its end (so
// that a compressed stream's CRC is checked).
int WalkTar(CByteSource& source, std::string& why, std::vector<std::string>* members)
{
    // A source's own failure wins over the generic reason, so damaged gzip reports that instead of
    // "cut short".
    const auto failed = [&](const char* reason) {
        const std::string sourceFailure = source.Failure();
        why = sourceFailure.empty() ? reason : sourceFailure;
        return -1;
    };
    int count = 0;
    std::string longName;
    for (;;) {
        unsigned char block[kTarBlock];
        const std::size_t got = source.Read(block, kTarBlock);
        // A short first block means the file is no tar archive; a short later one means it was cut
        // short.
        if (got < kTarBlock)
            return failed(count == 0 ? "it is not a tar archive" : "the tar archive is cut short");
        // The walk ends at the first zero block; any blocks after it are consumed by the drain
        // loop below.
        if (std::all_of(std::begin(block), std::end(block), [](unsigned char c) { return c == 0; }))
            break;   // the end-of-archive block
        std::uint64_t size = 0;
        // The size is taken only from a header whose checksum holds; a failing first header means
        // the file is no tar archive.
        if (!HeaderChecksumHolds(block) || !TarOctal(block + 124, 12, size))
            return failed(count == 0 ? "it is not a tar archive" : "the tar archive is damaged");
        const char type = static_cast<char>(block[156]);
        std::string data;
        // Only an 'L' entry's data is kept, to become the long name; all other data is read and
        // discarded.
        if (!ReadData(source, size, type == 'L' ? &data : nullptr))
            return failed("the tar archive is cut short");
        if (type == 'L') {
            longName = TextField(reinterpret_cast<const unsigned char*>(data.c_str()), data.size());
            continue;
        }
        // These entries add no member and leave a pending long name for the member that follows.
        if (type == 'K' || type == 'x' || type == 'g')
            continue;   // a link's long target or extended attributes: no member of its own
        const std::string name = MemberName(block, longName);
        if (members)
            members->push_back(name);
        ++count;
    }
    unsigned char rest[8192];
    // Reads on until a short read, so a gzip source reaches its trailer and checks CRC and length;
    // a plain file just runs to its end.
    while (source.Read(rest, sizeof rest) == sizeof rest) {
    }
    if (const std::string failure = source.Failure(); !failure.empty()) {
        why = failure;
        return -1;
    }
    // An archive with only the end block fails here, though its structure is sound.
    if (count == 0) {
        why = "the tar archive is empty";
        return -1;
    }
    return 0;
}

bool UnderVar(const std::string& name)
{
    // A name must be "var" or start with "var/": "variable/x" and "/var/x" fail.
    if (name != "var" && name.rfind("var/", 0) != 0)
        return false;
    // no way out of /var: no ".." part anywhere in the name
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        if (name.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

int CheckTarArchive(const std::string& path, std::string& why, std::vector<std::string>* members)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "it cannot be read";
        return -1;
    }
    CFileSource source(file);
    return WalkTar(source, why, members);
}

int CheckGzipTarArchive(const std::string& path, std::uint64_t offset, std::string& why,
                        std::vector<std::string>* members)
{
    std::ifstream file(path, std::ios::binary);
    // Seeking to `offset` before the magic check lets the gzip data sit inside a larger file.
    if (!file || !file.seekg(static_cast<std::streamoff>(offset))) {
        why = "it cannot be read";
        return -1;
    }
    unsigned char magic[2] = {};
    file.read(reinterpret_cast<char*>(magic), 2);
    // 1F 8B are the two magic bytes that open a gzip stream.
    if (file.gcount() < 2 || magic[0] != 0x1f || magic[1] != 0x8b) {
        why = "it is not gzip-compressed";
        return -1;
    }
    // Seeks back so the inflater also sees the two header bytes the check consumed.
    file.seekg(static_cast<std::streamoff>(offset));
    CGunzipSource source(file);
    return WalkTar(source, why, members);
}

int CheckVarArchive(const std::string& path, std::uint64_t offset, std::string& why)
{
    std::vector<std::string> members;
    if (CheckGzipTarArchive(path, offset, why, &members) != 0)
        return -1;
    // Only the first member outside var/ is named in `why`.
    const auto outside = std::find_if_not(members.begin(), members.end(), UnderVar);
    if (outside != members.end()) {
        why = "the member \"" + *outside + "\" is not under var/";
        return -1;
    }
    return 0;
}

int CheckChannelMembers(const std::vector<std::string>& members, std::string& why)
{
    const auto isChannelFile = [](const std::string& name) {
        // FNM_PATHNAME keeps * from matching a slash, so only names directly inside the enigma
        // folder count; one match is enough.
        return ::fnmatch("var/tuxbox/config/enigma/services*", name.c_str(), FNM_PATHNAME) == 0 ||
               ::fnmatch("var/tuxbox/config/enigma/*bouquet*", name.c_str(), FNM_PATHNAME) == 0;
    };
    if (std::any_of(members.begin(), members.end(), isChannelFile))
        return 0;
    why = "it holds no channel file";
    return -1;
}

}  // namespace boxdeck
