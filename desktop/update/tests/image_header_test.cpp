/*
 * Tests the update-image header code against images from WriteUpdateImage and against raw encoded
 * headers. ReadImageHeader must log every field between two banner lines named after the catalogue
 * model, set the desk's image model name, and give "ERROR" with no log for a file it cannot use.
 * The layout checks must name the first wrong field, both for a whole file and for an image at the
 * start of a longer file. The CRC checks must tell a matching, missing or wrong data_crc apart,
 * both as a verdict and as the single log line the operator sees.
 */
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "settings/tests/test_folder.h"
#include "update/image_header.h"
#include "update/image_writer.h"

using namespace boxdeck;
using boxdeck::testing::CTestFolder;

namespace {

// Builds a catalogue whose count field agrees with its number of rows.
ModelCatalogue Catalogue(std::vector<ModelRow> rows)
{
    const auto count = static_cast<std::int32_t>(rows.size());
    return {count, std::move(rows)};
}

// Returns the encoded header as a string, ready to be written as a file or followed by other
// bytes.
std::string HeaderBytesText(const ImageHeader& header)
{
    const auto bytes = EncodeImageHeader(header);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ImageHeader, ShowsEveryFieldOfAWrittenImage)
{
    CTestFolder folder;
    UpdateImageSpec request;
    request.header.modelText = "pra410-flash";
    request.header.name = "demo 1.0";
    request.payloadSize = 1000;
    request.header.magic = 0x12345678;
    request.header.vendorId = 0xA1B2C3D4;
    request.header.productId = 2;
    request.header.hwModel = 3;
    request.header.hwVersion = 4;
    request.header.startAddr = 0x00800000;
    request.header.eraseSize = 0x00020000;
    request.dataCrc = 0xDEADBEEF;
    const auto image = folder / "demo.img";
    ASSERT_EQ(WriteUpdateImage(image, request), 0);
    CRecordingOperator op;
    DeskState desk;
    // A stale name that the read must replace.
    desk.imageModelName = "from before";

    const auto result = ReadImageHeader(image, Catalogue({{"PRA410", "pra410-flash", 3}}), op, desk);

    EXPECT_EQ(result, "PRA410");
    EXPECT_EQ(desk.imageModelName, "PRA410");
    // data_offset 0x90 is the 144-byte header and data_size 0x3e8 is the 1000 payload bytes. The
    // banner name comes from the catalogue row, not from the header's model text.
    const std::vector<std::string> expected = {
        "========== PRA410 head info ==========",
        "magic-------------: 0x12345678",
        "structure_size------: 0x00000050",
        "vendor_id----------: 0xa1b2c3d4",
        "product_id---------: 0x00000002",
        "hw_model---------: 0x00000003",
        "hw_version--------: 0x00000004",
        "start_addr---------: 0x00800000",
        "erase_size--------: 0x00020000",
        "data_offset--------: 0x00000090",
        "data_size---------: 0x000003e8",
        "data_crc----------: 0xdeadbeef",
        "name-------------: \"demo 1.0\"",
        "========== PRA410 head info ==========",
    };
    EXPECT_EQ(op.LogLines(), expected);
    // Index 13 is the last of the 14 lines, the closing banner.
    EXPECT_EQ(op.SelectedLogLine(), 13);
}

TEST(ImageHeader, NumbersAreBigEndianInTheFile)
{
    ImageHeader header;
    header.magic = 0x12345678;
    header.dataCrc = 0x01020304;
    const auto bytes = EncodeImageHeader(header);
    // magic sits at bytes 68–71 and data_crc at bytes 108–111, most significant byte first.
    EXPECT_EQ((std::vector<int>{bytes[68], bytes[69], bytes[70], bytes[71]}), (std::vector<int>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ((std::vector<int>{bytes[108], bytes[109], bytes[110], bytes[111]}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(DecodeImageHeader(bytes).magic, 0x12345678u);
}

TEST(ImageHeader, ModelTextLookup)
{
    const std::string text63(63, 'm');
    struct LookupCase {
        const char* what;
        std::string modelText;
        ModelCatalogue catalogue;
        std::string result;
    };
    // The lookup is case-sensitive and takes the first matching row; an empty text or an empty
    // catalogue gives "NOT SUPPORT".
    const LookupCase cases[] = {
        {"a matching row", "kv400-flash", Catalogue({{"PRA400", "pra400-flash", 1}, {"KV400", "kv400-flash", 2}}),
         "KV400"},
        {"the first of two rows with the text", "same",
         Catalogue({{"FIRST", "same", 1}, {"SECOND", "same", 2}}), "FIRST"},
        {"letter case differs", "PRA400-FLASH", Catalogue({{"PRA400", "pra400-flash", 1}}), "NOT SUPPORT"},
        {"unknown text", "other", Catalogue({{"PRA400", "pra400-flash", 1}}), "NOT SUPPORT"},
        {"no catalogue", "pra400-flash", ModelCatalogue{}, "NOT SUPPORT"},
        {"empty text", "", Catalogue({{"PRA400", "pra400-flash", 1}}), "NOT SUPPORT"},
        // the descriptor's first word follows without a zero byte in between
        {"63 characters without a zero byte", text63, Catalogue({{"LONG", text63, 1}}), "LONG"},
    };
    CTestFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageHeader header;
        header.modelText = c.modelText;
        // A non-zero word follows the model text, so a lookup that read past a full 63-character
        // field would fail to match.
        header.descriptorWord = 0x41424344;
        const auto image = folder.Write("x.img", HeaderBytesText(header));
        CRecordingOperator op;
        DeskState desk;
        EXPECT_EQ(ReadImageHeader(image, c.catalogue, op, desk), c.result);
        ASSERT_EQ(op.LogLines().size(), 14u);
        // The log has the same shape whether or not the model was found; only the banner name
        // changes.
        EXPECT_EQ(op.LogLines().front(), "========== " + c.result + " head info ==========");
        EXPECT_EQ(op.LogLines().back(), op.LogLines().front());
    }
}

TEST(ImageHeader, ANameWithoutAZeroByteShowsItsThirtyTwoCharacters)
{
    ImageHeader header;
    header.name = std::string(32, 'n');
    CTestFolder folder;
    // image data right after the header must not run into the name
    const auto image = folder.Write("x.img", HeaderBytesText(header) + "PAYLOAD");
    CRecordingOperator op;
    DeskState desk;
    ReadImageHeader(image, ModelCatalogue{}, op, desk);
    ASSERT_EQ(op.LogLines().size(), 14u);
    // Index 12 is the name line: all 32 bytes appear, and nothing from the data that follows.
    EXPECT_EQ(op.LogLines()[12], "name-------------: \"" + std::string(32, 'n') + "\"");
}

TEST(ImageHeader, AnUnusableFileGivesErrorAndNoLog)
{
    CTestFolder folder;
    ImageHeader known;
    known.modelText = "pra400-flash";
    const std::string header = HeaderBytesText(known);
    // 143 bytes, one short of the 144-byte header.
    folder.Write("short.img", header.substr(0, 143));
    folder.Write("empty.img", "");
    ::mkfifo((folder / "pipe.img").c_str(), 0600);
    const char* names[] = {"missing.img", "short.img", "empty.img", "pipe.img", ""};   // "" is the folder
    for (const auto* name : names) {
        SCOPED_TRACE(name);
        CRecordingOperator op;
        DeskState desk;
        desk.imageModelName = "PRA400";
        // A missing file, a cut-short header, an empty file, a pipe and a directory must each give
        // "ERROR", overwrite the previous model name and log nothing.
        EXPECT_EQ(ReadImageHeader(folder / name, Catalogue({{"PRA400", "pra400-flash", 1}}), op, desk), "ERROR");
        EXPECT_EQ(desk.imageModelName, "ERROR");
        EXPECT_TRUE(op.LogLines().empty());
    }
}

TEST(ImageLayout, AnImageTheFlashToolWouldRefuseIsNamedByItsWrongField)
{
    struct Case {
        const char* what;
        std::optional<std::uint32_t> dataOffset, dataSize;
        std::string fault;   // empty: the layout holds
    };
    // 1000 bytes of payload after the 144-byte header: the file has 1144 bytes.
    const Case cases[] = {
        {"written as the maker writes it", std::nullopt, std::nullopt, ""},
        {"data beyond the header's end", 200, 944, ""},
        {"data offset inside the header", 16, 1128, "data_offset 16 is below the header's 144 bytes"},
        {"data offset past the file's end", 5000, 0, "data_offset 5000 is past the end of the file (1144 bytes)"},
        {"data cut short", 144, 2000,
         "data_offset + data_size (144 + 2000 = 2144) is not the file's size (1144 bytes)"},
        {"data ending before the file does", 144, 10,
         "data_offset + data_size (144 + 10 = 154) is not the file's size (1144 bytes)"},
        {"numbers that overflow 32 bits together", 144, 0xFFFFFFFF,
         "data_offset + data_size (144 + 4294967295 = 4294967439) is not the file's size (1144 bytes)"},
    };
    CTestFolder folder;
    for (const Case& c : cases) {
        UpdateImageSpec request;
        request.header.modelText = "pra410-flash";
        request.payloadSize = 1000;
        // nullopt leaves the field as WriteUpdateImage fills it by default.
        request.dataOffset = c.dataOffset;
        request.dataSize = c.dataSize;
        const auto image = folder / "layout.img";
        ASSERT_EQ(WriteUpdateImage(image, request), 0) << c.what;
        // The layout holds only when data_offset is at least 144 and data_offset + data_size
        // equals the file's 1144 bytes, as 200 + 944 does. The sum is taken without 32-bit
        // wrapping, so 144 + 4294967295 is reported as 4294967439.
        EXPECT_EQ(ImageLayoutFault(image), c.fault) << c.what;
    }

    // A device never ends: a link to /dev/zero has a header of zeros and no size.
    const auto link = folder / "zero.img";
    std::filesystem::create_symlink("/dev/zero", link);
    EXPECT_EQ(ImageLayoutFault(link), "the image is not a regular file");
    const auto shortFile = folder / "short.img";
    std::ofstream(shortFile) << "too short";
    EXPECT_EQ(ImageLayoutFault(shortFile), "the image is shorter than its 144-byte header");
    EXPECT_EQ(ImageLayoutFault(folder / "missing.img"), "no such file");
}

TEST(ImageLayout, AnImageInTheFirstPartOfAFileIsCheckedUpToItsCrc)
{
    struct Case {
        const char* what;
        std::optional<std::uint32_t> dataOffset, dataSize, dataCrc;
        std::uint64_t part;
        std::string fault;   // empty: the image holds
    };
    // 1000 bytes of payload after the header, then 500 bytes of something else
    const Case cases[] = {
        {"the image, then the rest of the file", std::nullopt, std::nullopt, std::nullopt, 1144, ""},
        {"a part padded after the data", std::nullopt, std::nullopt, std::nullopt, 1400, ""},
        {"data running into the file's next part", std::nullopt, std::nullopt, std::nullopt, 1100,
         "data_offset + data_size (144 + 1000 = 1144) does not lie within the image's 1100 bytes"},
        {"no data", std::nullopt, 0, std::nullopt, 1144,
         "data_offset + data_size (144 + 0 = 144) does not lie within the image's 1144 bytes"},
        {"data offset inside the header", 16, std::nullopt, std::nullopt, 1144,
         "data_offset 16 is below the header's 144 bytes"},
        {"a CRC of other data", std::nullopt, std::nullopt, 0x12345678, 1144,
         "data_crc 0x12345678 is not the data's CRC-32 0x"},
    };
    CTestFolder folder;
    for (const Case& c : cases) {
        UpdateImageSpec request;
        request.header.modelText = "pra410-flash";
        request.payloadSize = 1000;
        request.dataOffset = c.dataOffset;
        request.dataSize = c.dataSize;
        request.dataCrc = c.dataCrc;
        const auto file = folder / "combined.all";
        ASSERT_EQ(WriteUpdateImage(file, request), 0) << c.what;
        // 500 more bytes follow the image, so the checks must stay within the given part length
        // rather than run to the end of the file.
        std::ofstream(file, std::ios::app | std::ios::binary) << std::string(500, '\xff');
        ImageHeader header;
        // Padding after the data within the part is allowed (1400 against 1144). The data must end
        // inside the part (1144 against 1100 fails) and hold at least one byte.
        const std::string fault = ImagePartFault(file, c.part, header);
        // Only the prefix is compared because the mismatch message goes on with the actual CRC;
        // the next check makes an empty expected fault require an empty result.
        EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << c.what << ": " << fault;
        EXPECT_EQ(fault.empty(), c.fault.empty()) << c.what << ": " << fault;
        // The header is read even when the part has a fault.
        EXPECT_EQ(header.modelText, "pra410-flash") << c.what;
    }
}

TEST(ImageCrc, TheDataIsCheckedAgainstDataCrcAsTheFlashToolChecksIt)
{
    CTestFolder folder;
    // The CRC of the 1000-byte payload that WriteUpdateImage writes. It serves as the actual value
    // in the Holds case and inside the expected Damaged message.
    const std::uint32_t goodCrc = PayloadCrc(UpdateImagePayload(1, 1000));
    char damaged[96];
    std::snprintf(damaged, sizeof damaged, "checksum %08x, the header says 1d6acaca: damaged image", goodCrc);
    struct Case {
        const char* what;
        std::optional<std::uint32_t> dataCrc;
        long flipAt;   // a payload byte changed after writing, -1 for none
        ImageCrcCheck::Verdict verdict;
        std::string said;
        bool goesOn;
    };
    const Case cases[] = {
        {"written as the maker writes it", std::nullopt, -1, ImageCrcCheck::Verdict::Holds, "", true},
        {"a header that gives no checksum", 0, -1, ImageCrcCheck::Verdict::NotGiven,
         "no data_crc in the header (0): the data cannot be checked", true},
        {"a header with another checksum", 0x1d6acaca, -1, ImageCrcCheck::Verdict::Damaged, damaged, false},
        {"one byte of the data changed", std::nullopt, 144 + 999, ImageCrcCheck::Verdict::Damaged, "", false},
    };
    for (const Case& c : cases) {
        UpdateImageSpec request;
        request.header.modelText = "pra410-flash";
        request.payloadSize = 1000;
        request.dataCrc = c.dataCrc;
        const auto image = folder / "crc.img";
        ASSERT_EQ(WriteUpdateImage(image, request), 0) << c.what;
        if (c.flipAt >= 0) {
            std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
            // Inverts one byte; 144 + 999 is the last byte of the payload.
            file.seekg(c.flipAt);
            const char byte = static_cast<char>(file.get());
            file.seekp(c.flipAt);
            file.put(static_cast<char>(~byte));
        }
        const ImageCrcCheck check = CheckImageCrc(image);
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        // An empty said means the message is not checked for that case.
        if (!c.said.empty()) {
            EXPECT_EQ(DescribeImageCrc(check), c.said) << c.what;
        }
        if (c.verdict == ImageCrcCheck::Verdict::Holds) {
            EXPECT_EQ(check.actual, goodCrc) << c.what;
        }

        CRecordingOperator op;
        // A missing checksum still lets the update go on; only a damaged one stops it, and either
        // way exactly one log line says which.
        EXPECT_EQ(ImageDataWhole(op, image.string()), c.goesOn) << c.what;
        ASSERT_EQ(op.LogLines().size(), 1u) << c.what;
        EXPECT_EQ(op.LogLines()[0].rfind(c.goesOn ? "# " : "Error: \"" + image.string() + "\": checksum ", 0), 0u)
            << op.LogLines()[0];
    }

    // An image the flash tool would refuse for its layout has no checksum to speak of.
    const auto shortFile = folder / "short.img";
    std::ofstream(shortFile) << "too short";
    CRecordingOperator op;
    EXPECT_FALSE(ImageDataWhole(op, shortFile.string()));
    // A file too short for its header has no checksum to read, and ImageDataWhole refuses it.
    EXPECT_EQ(CheckImageCrc(shortFile).verdict, ImageCrcCheck::Verdict::Unreadable);
}
