/*
 * Reads, checks and writes image headers. DecodeImageHeader and EncodeImageHeader map between raw
 * bytes and ImageHeader through one offset table, so both directions share the layout: a model
 * text at byte 1, twelve big-endian words from 64 to 108, and a name at 112. ReadImageHeader names
 * the image's model from the catalogue and logs the decoded fields. ImageLayoutFault,
 * CheckImageCrc and ImagePartFault check that the data region fits the file and that its CRC-32
 * matches the header's.
 */
#include "update/image_header.h"

#include "app/safe_text.h"
#include "receiver/probe_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <zlib.h>

namespace boxdeck {
namespace {

constexpr std::size_t kModelTextOffset = 1;
constexpr std::size_t kNameOffset = 112;

// Most significant byte first: bytes 12 34 56 78 read as 0x12345678.
std::uint32_t BigEndianAt(const ImageHeaderBytes& bytes, std::size_t offset)
{
    return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
           std::uint32_t{bytes[offset + 2]} << 8 | std::uint32_t{bytes[offset + 3]};
}

void PutBigEndian(ImageHeaderBytes& bytes, std::size_t offset, std::uint32_t value)
{
    // The inverse of BigEndianAt: shifts by 24, 16, 8 and 0, keeping the low byte each time.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A text field ends at its first zero byte or at the field's end.
std::string TextAt(const ImageHeaderBytes& bytes, std::size_t offset, std::size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + offset);
    // strnlen stops at the field's size, so a field without a zero byte yields at most size
    // characters and never runs into the next field.
    return std::string(begin, ::strnlen(begin, size));
}

void PutText(ImageHeaderBytes& bytes, std::size_t offset, std::size_t size, const std::string& text)
{
    // Copies at most size bytes and adds no terminator. Longer text is cut. Shorter text leaves
    // the zeros of a fresh buffer after it, which TextAt reads as its end.
    std::memcpy(bytes.data() + offset, text.data(), std::min(size, text.size()));
}

// The descriptor's numbers in file order, after its first word.
struct NumberField {
    std::size_t offset;
    // Pointer to the ImageHeader field that the word at offset is read into or written from.
    std::uint32_t ImageHeader::*member;
};
// Decode and Encode both walk this table, so an entry added here changes both directions.
constexpr NumberField kNumberFields[] = {
    {64, &ImageHeader::descriptorWord}, {68, &ImageHeader::magic},     {72, &ImageHeader::structureSize},
    {76, &ImageHeader::vendorId},       {80, &ImageHeader::productId}, {84, &ImageHeader::hwModel},
    {88, &ImageHeader::hwVersion},      {92, &ImageHeader::startAddr}, {96, &ImageHeader::eraseSize},
    {100, &ImageHeader::dataOffset},    {104, &ImageHeader::dataSize}, {108, &ImageHeader::dataCrc},
};

// The first 144 bytes of the file, or nothing when it cannot be opened or read or is
// shorter. Not blocking keeps a pipe without a writer from hanging the window.
std::optional<ImageHeaderBytes> ReadHeaderBytes(const std::filesystem::path& path)
{
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        return std::nullopt;
    // Only a file is an image: a device such as /dev/zero would read as a header and then
    // upload without end, a FIFO would leave the upload waiting for a writer.
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    ImageHeaderBytes bytes{};
    std::size_t got = 0;
    // read may return fewer bytes than asked, so it loops. EINTR retries. End of file or an error
    // before the buffer is full gives nothing.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// CRC-32 (zlib's) of `size` bytes from `offset`; false when they cannot all be read.
bool DataCrc(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t size, std::uint32_t& crc)
{
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Only a failed seek is caught here. A seek past the end succeeds, and the first read then
    // returns 0, which fails below.
    if (fd.Get() < 0 || ::lseek(fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        return false;
    uLong sum = ::crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> buffer(1 << 16);
    // Reads at most one 64 KiB buffer or what is left. A size of 0 yields the CRC of nothing,
    // which is 0.
    while (size > 0) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), std::min<std::uint64_t>(size, buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sum = ::crc32(sum, buffer.data(), static_cast<uInt>(n));
        size -= static_cast<std::uint64_t>(n);
    }
    crc = static_cast<std::uint32_t>(sum);
    return true;
}

std::string Format(const char* format, std::uint32_t value)
{
    char line[64];
    // The value is passed as unsigned to match the %x conversions the callers use.
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(value));
    return line;
}

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

void LogHeader(COperator& op, const ImageHeader& h, const std::string& model)
{
    const std::string banner = "========== " + model + " head info ==========";
    op.AppendLog(banner);
    op.AppendLog(Format("magic-------------: 0x%08x", h.magic));
    op.AppendLog(Format("structure_size------: 0x%08x", h.structureSize));
    op.AppendLog(Format("vendor_id----------: 0x%08x", h.vendorId));
    op.AppendLog(Format("product_id---------: 0x%08x", h.productId));
    op.AppendLog(Format("hw_model---------: 0x%08x", h.hwModel));
    op.AppendLog(Format("hw_version--------: 0x%08x", h.hwVersion));
    op.AppendLog(Format("start_addr---------: 0x%08x", h.startAddr));
    op.AppendLog(Format("erase_size--------: 0x%08x", h.eraseSize));
    op.AppendLog(Format("data_offset--------: 0x%08x", h.dataOffset));
    op.AppendLog(Format("data_size---------: 0x%08x", h.dataSize));
    op.AppendLog(Format("data_crc----------: 0x%08x", h.dataCrc));
    // The name is quoted so that leading or trailing spaces show in the log.
    op.AppendLog("name-------------: \"" + h.name + "\"");
    op.AppendLog(banner);
}

}  // namespace

ImageHeader DecodeImageHeader(const ImageHeaderBytes& bytes)
{
    ImageHeader header;
    header.modelText = TextAt(bytes, kModelTextOffset, kImageModelTextSize);
    // Each entry stores its word through the member pointer, so every numeric field is set. No
    // value is validated here.
    for (const auto& field : kNumberFields)
        header.*field.member = BigEndianAt(bytes, field.offset);
    header.name = TextAt(bytes, kNameOffset, kImageNameSize);
    return header;
}

ImageHeaderBytes EncodeImageHeader(const ImageHeader& header)
{
    ImageHeaderBytes bytes{};
    PutText(bytes, kModelTextOffset, kImageModelTextSize, header.modelText);
    for (const auto& field : kNumberFields)
        PutBigEndian(bytes, field.offset, header.*field.member);
    PutText(bytes, kNameOffset, kImageNameSize, header.name);
    return bytes;
}

std::string ReadImageHeader(const std::filesystem::path& path, const ModelCatalogue& catalogue, COperator& op,
                            DeskState& desk)
{
    const auto bytes = ReadHeaderBytes(path);
    // A file that cannot be opened, is not regular or is short records the header error marker in
    // the desk and returns it. No header is logged.
    if (!bytes) {
        desk.imageModelName = kImageHeaderError;
        return desk.imageModelName;
    }
    const ImageHeader header = DecodeImageHeader(*bytes);
    // The desk keeps the catalogue's model name for later steps, and the same value is returned.
    desk.imageModelName = FindModelByImageText(catalogue, header.modelText);
    LogHeader(op, header, desk.imageModelName);
    return desk.imageModelName;
}

std::string ImageLayoutFault(const std::filesystem::path& path)
{
    // A device or a pipe never ends: /dev/zero would be uploaded without end.
    struct stat status {};
    // stat follows symlinks, so a link to a regular file passes. errno is read right after the
    // failure, before another call can change it.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? "no such file" : std::string("the image cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "the image is not a regular file";
    // The file is regular here, so a failure means too few header bytes or a read error.
    const auto bytes = ReadHeaderBytes(path);
    if (!bytes)
        return "the image is shorter than its " + Number(kImageHeaderSize) + "-byte header";
    const ImageHeader header = DecodeImageHeader(*bytes);
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    // Summed in 64 bits so two 32-bit words cannot wrap: 0xFFFFFFF0 + 0x20 stays 0x100000010.
    const std::uint64_t dataEnd = std::uint64_t{header.dataOffset} + header.dataSize;
    // The offset is checked before the total, so the size message appears only when the offset
    // itself is sound.
    if (header.dataOffset < kImageHeaderSize)
        return "data_offset " + Number(header.dataOffset) + " is below the header's " + Number(kImageHeaderSize) +
               " bytes";
    if (header.dataOffset > fileSize)
        return "data_offset " + Number(header.dataOffset) + " is past the end of the file (" + Number(fileSize) +
               " bytes)";
    // The data must end exactly at the file's end: offset 200 with size 1000 needs a 1200-byte
    // file, and trailing bytes fail too.
    if (dataEnd != fileSize)
        return "data_offset + data_size (" + Number(header.dataOffset) + " + " + Number(header.dataSize) + " = " +
               Number(dataEnd) + ") is not the file's size (" + Number(fileSize) + " bytes)";
    // An empty string means the layout is sound.
    return {};
}

ImageCrcCheck CheckImageCrc(const std::filesystem::path& path)
{
    ImageCrcCheck check;
    // A layout fault returns with only the reason set.
    if (const std::string fault = ImageLayoutFault(path); !fault.empty()) {
        check.reason = fault;
        return check;
    }
    // ImageLayoutFault has just read this header, so the optional is dereferenced without a test.
    const ImageHeader header = DecodeImageHeader(*ReadHeaderBytes(path));
    check.header = header.dataCrc;
    if (header.dataCrc == 0) {   // the flash tool takes 0 as "no checksum given"
        check.verdict = ImageCrcCheck::Verdict::NotGiven;
        return check;
    }
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The layout checks have placed dataOffset within the file.
    if (fd.Get() < 0 || ::lseek(fd.Get(), header.dataOffset, SEEK_SET) < 0) {
        check.reason = std::string("the image cannot be read: ") + std::strerror(errno);
        return check;
    }
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<Bytef> buffer(256 * 1024);
    // Reads in 256 KiB chunks. A read returning 0 before left reaches 0 reports an unreadable end.
    for (std::uint64_t left = header.dataSize; left > 0;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            check.reason = "the image cannot be read to its end";
            return check;
        }
        crc = ::crc32(crc, buffer.data(), static_cast<uInt>(n));
        left -= static_cast<std::uint64_t>(n);
    }
    check.actual = static_cast<std::uint32_t>(crc);
    // A matching sum holds, and any difference is damage: header 0x1234abcd against data summing
    // to 0x1234abce is Damaged.
    check.verdict = check.actual == check.header ? ImageCrcCheck::Verdict::Holds : ImageCrcCheck::Verdict::Damaged;
    return check;
}

std::string DescribeImageCrc(const ImageCrcCheck& check)
{
    char text[128];
    // Unreadable falls through to the reason text after the switch.
    switch (check.verdict) {
    case ImageCrcCheck::Verdict::Holds:
        std::snprintf(text, sizeof text, "data_crc %08x holds", static_cast<unsigned>(check.header));
        return text;
    case ImageCrcCheck::Verdict::Damaged:
        std::snprintf(text, sizeof text, "checksum %08x, the header says %08x: damaged image",
                      static_cast<unsigned>(check.actual), static_cast<unsigned>(check.header));
        return text;
    case ImageCrcCheck::Verdict::NotGiven:
        return "no data_crc in the header (0): the data cannot be checked";
    case ImageCrcCheck::Verdict::Unreadable:
        break;
    }
    return "the checksum cannot be computed: " + check.reason;
}

bool ImageDataWhole(COperator& op, const std::string& path)
{
    const ImageCrcCheck check = CheckImageCrc(path);
    // A zero data_crc counts as whole: the data cannot be checked, but it is not rejected.
    const bool whole = check.verdict == ImageCrcCheck::Verdict::Holds || check.verdict == ImageCrcCheck::Verdict::NotGiven;
    // Control bytes in the path are escaped before the path reaches the log.
    op.AppendLog(whole ? "# " + DescribeImageCrc(check)
                       : "Error: \"" + EscapeControlBytes(path) + "\": " + DescribeImageCrc(check) + ": nothing was sent");
    return whole;
}

std::string ImagePartFault(const std::filesystem::path& path, std::uint64_t partSize, ImageHeader& header)
{
    struct stat status {};
    // Unlike ImageLayoutFault, a missing file and a non-regular one give the same text here.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return "the image is not a regular file";
    const auto bytes = ReadHeaderBytes(path);
    // A partSize below the header's size fails with the short-header text even when the file
    // itself is long enough.
    if (!bytes || partSize < kImageHeaderSize)
        return "the image is shorter than its " + Number(kImageHeaderSize) + "-byte header";
    // header is filled before the later checks, so the caller has the decoded header even when a
    // fault follows.
    header = DecodeImageHeader(*bytes);
    // The part is the smaller of partSize and the file's size, and the data may end before it
    // does. With partSize 4096 on a 10000-byte file, data ending at 3000 passes and data ending at
    // 5000 fails.
    const std::uint64_t part = std::min<std::uint64_t>(partSize, static_cast<std::uint64_t>(status.st_size));
    const std::uint64_t dataEnd = std::uint64_t{header.dataOffset} + header.dataSize;
    if (header.dataOffset < kImageHeaderSize)
        return "data_offset " + Number(header.dataOffset) + " is below the header's " + Number(kImageHeaderSize) +
               " bytes";
    // Empty data is refused here, though ImageLayoutFault accepts it.
    if (header.dataSize == 0 || dataEnd > part)
        return "data_offset + data_size (" + Number(header.dataOffset) + " + " + Number(header.dataSize) + " = " +
               Number(dataEnd) + ") does not lie within the image's " + Number(part) + " bytes";
    std::uint32_t crc = 0;
    // The CRC is always computed here: a zero data_crc does not skip it, and matches only data
    // whose CRC-32 is 0.
    if (!DataCrc(path, header.dataOffset, header.dataSize, crc))
        return "the image's data cannot be read";
    if (crc != header.dataCrc)
        return Format("data_crc 0x%08x", header.dataCrc) + Format(" is not the data's CRC-32 0x%08x", crc);
    return {};
}

}  // namespace boxdeck
