#pragma once
// Writes update images ("*.img"): the 144-byte header and a payload that is the same
// for the same seed and size, for tests, demos and the receiver emulator.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/image_header.h"

namespace boxdeck {

struct UpdateImageSpec {
    std::string modelText;              // bytes 1 to 63
    std::string name;                   // bytes 112 to 143
    std::uint64_t payloadSize = 0;      // bytes after the header
    std::uint32_t seed = 1;             // picks the payload bytes
    // Shown-only descriptor fields.
    std::uint32_t magic = 0x4244494D;
    std::uint32_t vendorId = 0x00000001;
    std::uint32_t productId = 0x00000001;
    std::uint32_t hwModel = 0x00000001;
    std::uint32_t hwVersion = 0x00000001;
    std::uint32_t startAddr = 0x00000000;
    std::uint32_t eraseSize = 0x00020000;
    // Filled from the payload unless given: data_offset 144, data_size the payload size,
    // data_crc the CRC-32 (zlib's) of the payload.
    std::optional<std::uint32_t> dataOffset, dataSize, dataCrc;
};

// The header the image of `spec` carries; structure_size is the descriptor's 80 bytes.
ImageHeader UpdateImageHeader(const UpdateImageSpec& spec);

// The payload bytes of `spec` (a seeded xorshift stream).
std::vector<std::uint8_t> UpdateImagePayload(std::uint32_t seed, std::uint64_t size);

// CRC-32 as zlib computes it.
std::uint32_t PayloadCrc(const std::vector<std::uint8_t>& payload);

// Writes the image to `file`. 0, or -1 with the reason in *whyNot.
int WriteUpdateImage(const std::filesystem::path& file, const UpdateImageSpec& spec, std::string* whyNot = nullptr);

}  // namespace boxdeck
