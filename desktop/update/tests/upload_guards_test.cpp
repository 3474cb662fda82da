// What the update reads from the receiver's df, md5sum and crc32, and the PC's own digests.
#include <fstream>

#include <gtest/gtest.h>

#include "settings/tests/test_folder.h"
#include "update/upload_guards.h"

using namespace boxdeck;

// Each case gives df's lines with the expected total and available KiB, or none when no figures
// can be read.
TEST(UploadGuards, DfFiguresOfTmpsRowHoweverBusyboxLaysItOut)
{
    const std::string heading = "Filesystem           1K-blocks      Used Available Use% Mounted on";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::optional<std::uint64_t> total, available;
    };
    // A long device name pushes the figures onto the next line, and a row mounted on / still
    // counts. A ramfs's zeros give 0, not none. Sizes with suffixes such as 2M are rejected.
    const Case cases[] = {
        {"one row", {heading, "tmpfs                     2048       100      1948   5% /tmp"}, 2048, 1948},
        {"a long name on a line of its own",
         {heading, "/dev/mtdblock/3-a-very-long-device-name", "                         6144      6144         0 100% /"},
         6144, 0},
        {"a ramfs without a size", {heading, "ramfs                        0         0         0   0% /tmp"}, 0, 0},
        {"no mount point", {"df: /tmp: can't find mount point"}, std::nullopt, std::nullopt},
        {"no df at all", {"-sh: df: not found"}, std::nullopt, std::nullopt},
        {"figures that are no numbers", {heading, "tmpfs 2M 1M 1M 50% /tmp"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<DfFigures> df = ParseDfOutput(c.lines);
        // The assertion stops the test when the presence of figures is wrong, before any value is
        // compared.
        ASSERT_EQ(df.has_value(), c.total.has_value()) << c.what;
        if (!df)
            continue;
        EXPECT_EQ(df->totalKib, *c.total) << c.what;
        EXPECT_EQ(df->availableKib, *c.available) << c.what;
    }
}

TEST(UploadGuards, ChecksumIsTheFirstWordOfTheToolsLength)
{
    const std::vector<std::string> md5 = {"5D41402ABC4B2A76B9719D911017C592  /tmp/AutoUpdate.img"};
    // Upper-case hex comes back in lower case, and the file name after the first word is dropped.
    EXPECT_EQ(ChecksumFromOutput(md5, 32), "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(ChecksumFromOutput({"3610a686 /tmp/AutoUpdate.img"}, 8), "3610a686");
    // An error line yields an empty string.
    EXPECT_EQ(ChecksumFromOutput({"md5sum: /tmp/AutoUpdate.img: No such file or directory"}, 32), "");
    // The first word must have exactly the expected length; a 32-character word is refused when 8
    // are expected.
    EXPECT_EQ(ChecksumFromOutput(md5, 8), "") << "an md5 is no crc32";
}

TEST(UploadGuards, DigestsOfAFileAreTheWellKnownOnes)
{
    boxdeck::testing::CTestFolder folder;
    const auto file = folder / "hello";
    std::ofstream(file) << "hello";
    // The file holds the five bytes of "hello", so the digests must be that string's well-known
    // MD5 and CRC-32.
    const FileDigests digests = DigestFile(file.string());
    ASSERT_TRUE(digests.read);
    EXPECT_EQ(digests.size, 5u);
    EXPECT_EQ(digests.md5, "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(digests.crc32, 0x3610a686u);
    // A file that cannot be opened reports read as false.
    EXPECT_FALSE(DigestFile((folder / "missing").string()).read);
}
