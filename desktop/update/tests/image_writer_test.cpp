/*
 * Checks the update image writer. A written file is a fixed-size header followed by a payload made
 * from a seed and a size. The header decodes back to the request's text fields and records the
 * payload's size and CRC. The payload generator is deterministic and does not depend on the length
 * asked for. Requests the header cannot hold are refused with a reason, and no file is left
 * behind.
 */
#include <gtest/gtest.h>

#include "settings/tests/test_folder.h"
#include "update/image_writer.h"

using namespace boxdeck;
using boxdeck::testing::CTestFolder;

namespace {

// Builds a request with an empty name, no payload and seed 1 unless the caller gives them.
UpdateImageSpec Request(std::string modelText, std::string name = "", std::uint64_t payloadSize = 0, std::uint32_t seed = 1)
{
    UpdateImageSpec request;
    request.header.modelText = std::move(modelText);
    request.header.name = std::move(name);
    request.payloadSize = payloadSize;
    request.seed = seed;
    return request;
}

}  // namespace

TEST(ImageWriter, WritesTheHeaderThenTheSeededPayload)
{
    CTestFolder folder;
    // The payload is 200000 bytes from seed 7, so the file should be the header size plus 200000.
    const UpdateImageSpec request = Request("pra400-flash", "test image", 200000, 7);
    ASSERT_EQ(WriteUpdateImage(folder / "a.img", request), 0);
    const std::string file = folder.Read("a.img");
    ASSERT_EQ(file.size(), kImageHeaderSize + request.payloadSize);

    ImageHeaderBytes bytes;
    // The first kImageHeaderSize bytes are the header and everything after them is the payload.
    std::copy_n(file.begin(), kImageHeaderSize, bytes.begin());
    const ImageHeader header = DecodeImageHeader(bytes);
    const std::vector<std::uint8_t> payload(file.begin() + kImageHeaderSize, file.end());
    EXPECT_EQ(header.modelText, "pra400-flash");
    EXPECT_EQ(header.name, "test image");
    EXPECT_EQ(header.structureSize, 80u);
    EXPECT_EQ(header.dataOffset, 144u);
    EXPECT_EQ(header.dataSize, 200000u);
    // The recorded CRC must match the bytes that actually follow the header in the file.
    EXPECT_EQ(header.dataCrc, PayloadCrc(payload));
    EXPECT_EQ(PayloadCrc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);   // the CRC-32 check value
    // The written payload is exactly what the generator gives for the same seed and size.
    EXPECT_EQ(payload, UpdateImagePayload(7, request.payloadSize));
}

TEST(ImageWriter, PayloadDependsOnlyOnSeedAndSize)
{
    const auto a = UpdateImagePayload(7, 1000);
    EXPECT_EQ(a, UpdateImagePayload(7, 1000));
    EXPECT_NE(a, UpdateImagePayload(8, 1000));
    const auto longer = UpdateImagePayload(7, 1003);
    // The 1000-byte payload is a prefix of the 1003-byte one, so the bytes depend only on the seed
    // and their position.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), longer.begin()));
    EXPECT_EQ(UpdateImagePayload(0, 16), UpdateImagePayload(0, 16));   // seed 0 still makes bytes
    // Nor are those bytes a run of zeros.
    EXPECT_NE(UpdateImagePayload(0, 16), std::vector<std::uint8_t>(16, 0));
}

TEST(ImageWriter, RefusesWhatTheHeaderCannotHold)
{
    CTestFolder folder;
    // The three requests are a 64-character model text, a 33-character name, and a payload of
    // 0x100000000 bytes, one past the largest 32-bit value.
    const UpdateImageSpec refused[] = {
        Request(std::string(64, 'm')),
        Request("m", std::string(33, 'n')),
        Request("m", "", 0x100000000ull),
    };
    for (const auto& request : refused) {
        std::string whyNot;
        EXPECT_EQ(WriteUpdateImage(folder / "r.img", request, &whyNot), -1);
        EXPECT_FALSE(whyNot.empty());
        // A refused request leaves no file, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(folder / "r.img"));
    }
    std::string whyNot;
    // A missing parent folder fails as well, and the reason carries the system's error text.
    EXPECT_EQ(WriteUpdateImage(folder / "no" / "such" / "folder.img", Request("m"), &whyNot), -1);
    EXPECT_NE(whyNot.find("No such file or directory"), std::string::npos) << whyNot;
}
