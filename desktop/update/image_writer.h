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

// The header fields an image maker starts from: structure_size is the descriptor's 80
// bytes; the other shown-only fields are plain values of our own.
ImageHeader DefaultUpdateImageHeader();

struct UpdateImageSpec {
    // Model text (at most 63 characters), name (at most 32) and the shown-only fields.
    ImageHeader header = DefaultUpdateImageHeader();
    std::uint64_t payloadSize = 0;   // bytes after the header
    std::uint32_t seed = 1;          // picks the payload bytes
    // The payload as given (for example a root file system from PackRootFileSystem)
    // instead of the seeded bytes; payloadSize and seed are not used then.
    std::optional<std::vector<std::uint8_t>> payload;
    // Filled from the payload unless given: data_offset 144, data_size the payload size,
    // data_crc the CRC-32 (zlib's) of the payload.
    std::optional<std::uint32_t> dataOffset, dataSize, dataCrc;
};

// The header the image of `request` carries; structure_size is the descriptor's 80 bytes.
ImageHeader UpdateImageHeader(const UpdateImageSpec& request);

// The payload bytes of `request` (a seeded xorshift stream).
std::vector<std::uint8_t> UpdateImagePayload(std::uint32_t seed, std::uint64_t size);

// CRC-32 as zlib computes it.
std::uint32_t PayloadCrc(const std::vector<std::uint8_t>& payload);

// Writes the image to `file`. 0, or -1 with the reason in *whyNot.
int WriteUpdateImage(const std::filesystem::path& file, const UpdateImageSpec& request, std::string* whyNot = nullptr);

}  // namespace boxdeck
