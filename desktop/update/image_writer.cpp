/*
 * Builds update images: the header from EncodeImageHeader, then a payload that is either given by
 * the caller or generated from a seed by an xorshift32 stream. The writer, UpdateImagePayload and
 * StreamCrc all draw on that one stream, so a seeded image's data_crc matches the bytes actually
 * written without the payload being held in memory. UpdateImageHeader fills data_offset, data_size
 * and data_crc unless the spec gives them. WriteUpdateImage checks the sizes first, then writes
 * the header and payload in one pass.
 */
#include "update/image_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <system_error>

namespace boxdeck {
namespace {

// The descriptor runs from byte 64 to the header's end, so it is 144 - 64 = 80 bytes.
constexpr std::uint32_t kDescriptorSize = 80;

// The payload as a stream of bytes: xorshift32 from the seed, four bytes a step, low first.
class CPayloadStream {
public:
    // An xorshift32 state of zero stays zero forever, so a zero seed is replaced by a fixed
    // nonzero state.
    explicit CPayloadStream(std::uint32_t seed) : m_state(seed != 0 ? seed : 0x9E3779B9u) {}

    void Fill(std::uint8_t* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            // m_used starts at 4, so the first byte already forces a step and the seed itself is
            // never emitted. For seed 1, the first word is 0x00042021, which gives the bytes 21 20
            // 04 00.
            if (m_used == 4) {
                m_state ^= m_state << 13;
                m_state ^= m_state >> 17;
                m_state ^= m_state << 5;
                m_word = m_state;
                m_used = 0;
            }
            out[i] = static_cast<std::uint8_t>(m_word >> (8 * m_used++));
        }
    }

private:
    std::uint32_t m_state;
    std::uint32_t m_word = 0;
    unsigned m_used = 4;
};

// Runs `use(chunk, size)` over the payload in chunks.
template <typename Use>
void ForEachPayloadChunk(std::uint32_t seed, std::uint64_t size, Use use)
{
    CPayloadStream stream(seed);
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (std::uint64_t left = size; left > 0;) {
        // Chunks are at most 64 KiB and the last one is shorter. A size of 0 never calls `use`.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        stream.Fill(chunk.data(), n);
        use(chunk.data(), n);
        left -= n;
    }
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
}

std::uint32_t StreamCrc(std::uint32_t seed, std::uint64_t size)
{
    // zlib returns its initial CRC value for a null buffer.
    std::uint32_t crc = Crc(0, nullptr, 0);
    ForEachPayloadChunk(seed, size, [&](const std::uint8_t* data, std::size_t n) { crc = Crc(crc, data, n); });
    return crc;
}

int Fail(std::string* whyNot, std::string reason)
{
    if (whyNot)
        *whyNot = std::move(reason);
    return -1;
}

}  // namespace

ImageHeader DefaultUpdateImageHeader()
{
    ImageHeader h;
    h.magic = 0x4244494D;
    h.structureSize = kDescriptorSize;
    h.vendorId = 1;
    h.productId = 1;
    h.hwModel = 1;
    h.hwVersion = 1;
    h.eraseSize = 0x00020000;
    return h;
}

ImageHeader UpdateImageHeader(const UpdateImageSpec& request)
{
    ImageHeader h = request.header;
    h.dataOffset = request.dataOffset.value_or(static_cast<std::uint32_t>(kImageHeaderSize));
    if (request.payload) {
        h.dataSize = request.dataSize.value_or(static_cast<std::uint32_t>(request.payload->size()));
        // A dataCrc given in the spec is written as it is, even when it is not the payload's CRC.
        h.dataCrc = request.dataCrc ? *request.dataCrc : PayloadCrc(*request.payload);
        return h;
    }
    h.dataSize = request.dataSize.value_or(static_cast<std::uint32_t>(request.payloadSize));
    // StreamCrc regenerates the same seeded stream that WriteUpdateImage writes, so it must use
    // the same seed and size.
    h.dataCrc = request.dataCrc ? *request.dataCrc : StreamCrc(request.seed, request.payloadSize);
    return h;
}

std::vector<std::uint8_t> UpdateImagePayload(std::uint32_t seed, std::uint64_t size)
{
    std::vector<std::uint8_t> payload;
    payload.reserve(static_cast<std::size_t>(size));
    ForEachPayloadChunk(seed, size,
                        [&](const std::uint8_t* data, std::size_t n) { payload.insert(payload.end(), data, data + n); });
    return payload;
}

std::uint32_t PayloadCrc(const std::vector<std::uint8_t>& payload)
{
    return Crc(Crc(0, nullptr, 0), payload.data(), payload.size());
}

int WriteUpdateImage(const std::filesystem::path& file, const UpdateImageSpec& request, std::string* whyNot)
{
    const std::uint64_t payloadSize = request.payload ? request.payload->size() : request.payloadSize;
    // data_size is 32 bits wide, so a larger payload would be cut short by the cast in
    // UpdateImageHeader.
    if (payloadSize > std::numeric_limits<std::uint32_t>::max())
        return Fail(whyNot, "the payload does not fit the 32-bit data_size");
    if (request.header.modelText.size() > kImageModelTextSize)
        return Fail(whyNot, "the model text is longer than 63 characters");
    if (request.header.name.size() > kImageNameSize)
        return Fail(whyNot, "the name is longer than 32 characters");

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return Fail(whyNot, "cannot create " + file.string() + ": " + std::system_category().message(errno));
    const ImageHeaderBytes header = EncodeImageHeader(UpdateImageHeader(request));
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    if (request.payload)
        out.write(reinterpret_cast<const char*>(request.payload->data()),
                  static_cast<std::streamsize>(request.payload->size()));
    else
        ForEachPayloadChunk(request.seed, request.payloadSize, [&](const std::uint8_t* data, std::size_t n) {
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        });
    // Closing flushes the buffered data, so checking the stream afterwards also catches failed
    // writes that happened earlier.
    out.close();
    if (!out)
        return Fail(whyNot, "cannot write " + file.string());
    return 0;
}

}  // namespace boxdeck
