#pragma once
// The 144-byte header of an update image ("*.img"): a leading block with the image model
// text from byte 1, then the image descriptor, its numbers big-endian, ending in the name.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/desk_state.h"
#include "app/operator.h"
#include "settings/model_catalogue.h"

namespace boxdeck {

inline constexpr std::size_t kImageHeaderSize = 144;
inline constexpr std::size_t kImageModelTextSize = 63;   // bytes 1 to 63
inline constexpr std::size_t kImageNameSize = 32;         // bytes 112 to 143
// What ReadImageHeader returns for a file that cannot be used.
inline constexpr char kImageHeaderError[] = "ERROR";

using ImageHeaderBytes = std::array<std::uint8_t, kImageHeaderSize>;

struct ImageHeader {
    std::string modelText;         // up to its first zero byte, at most 63 characters
    std::uint32_t descriptorWord = 0;   // bytes 64 to 67, not interpreted
    std::uint32_t magic = 0;
    std::uint32_t structureSize = 0;
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    std::uint32_t hwModel = 0;
    std::uint32_t hwVersion = 0;
    std::uint32_t startAddr = 0;
    std::uint32_t eraseSize = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t dataCrc = 0;
    std::string name;              // up to its first zero byte, at most 32 characters
};

ImageHeader DecodeImageHeader(const ImageHeaderBytes& bytes);
// Texts longer than their fields are cut; a name of exactly 32 characters has no zero byte.
ImageHeaderBytes EncodeImageHeader(const ImageHeader& header);

// Reads the header of the image at `path`, shows it in the log and looks its model text
// up in the catalogue. Returns the model name, "NOT SUPPORT", or "ERROR" when the file
// cannot be opened or is shorter than a header (nothing is logged then). The result also
// becomes the desk's image model name.
std::string ReadImageHeader(const std::filesystem::path& path, const ModelCatalogue& catalogue, COperator& op,
                            DeskState& desk);

// Why the receiver's flash tool would refuse the image at `path`, before anything is
// sent: not a regular file, shorter than a header, a data offset below the header's
// end or past the file's end, or data that does not end where the file ends. Empty
// when the layout holds together; otherwise the reason, naming the field.
std::string ImageLayoutFault(const std::filesystem::path& path);

// Whether the image's data is whole: the CRC-32 of its data_size bytes from data_offset,
// as the receiver's flash tool computes it, against the header's data_crc.
struct ImageCrcCheck {
    enum class Verdict { Holds, Damaged, NotGiven, Unreadable } verdict = Verdict::Unreadable;
    std::uint32_t header = 0;   // data_crc
    std::uint32_t actual = 0;   // what the data gives
    std::string reason;         // why it could not be computed (Unreadable)
};
ImageCrcCheck CheckImageCrc(const std::filesystem::path& path);
// The check as the log says it: "data_crc 1d6acaca holds", "checksum 52a9a937, the header
// says 1d6acaca: damaged image", "no data_crc in the header (0): the data cannot be checked".
std::string DescribeImageCrc(const ImageCrcCheck& check);
// Before anything is sent: logs the check and returns false (an "Error: ..." line naming
// the image) when the data is damaged or cannot be read; an image without a data_crc goes on.
bool ImageDataWhole(COperator& op, const std::string& path);

// The same for the image in the first `partSize` bytes of `path` (a combined backup
// file's first part, padded after the data), and the data read through: a data_crc that
// is not the data's CRC-32 (zlib's) would make the flash tool refuse it too. Empty when
// the image holds; `header` gets the header whenever one could be read.
std::string ImagePartFault(const std::filesystem::path& path, std::uint64_t partSize, ImageHeader& header);

}  // namespace boxdeck
