/*
 * Runs the built boxdeck-mkimage through the shell and checks it against the update library behind
 * it. One test rebuilds the same request with WriteUpdateImage and compares the two files byte for
 * byte. The others either feed it bad requests, expecting a nonzero exit and no output file, or
 * unpack a --rootfs payload with the system tar and compare the tree with diff. Each test keeps
 * its files in its own CTestFolder.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "settings/tests/test_folder.h"
#include "update/image_writer.h"

using namespace boxdeck;
using boxdeck::testing::CTestFolder;

namespace {

// Output is thrown away; the result is the tool's exit status, or -1 when it did not exit
// normally, for example after a signal.
int RunMkimage(const std::string& arguments)
{
    const std::string command = std::string(BOXDECK_MKIMAGE) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Mkimage, WritesTheImageTheWriterWould)
{
    CTestFolder folder;
    const auto out = folder / "demo.img";
    ASSERT_EQ(RunMkimage("--model pra410-flash --name 'demo 1.0' --size 5000 --seed 9 --magic 0x12345678 "
                         "--vendor-id 17 --data-crc 0xdeadbeef " + out.string()),
              0);
    UpdateImageSpec request;
    request.header.modelText = "pra410-flash";
    request.header.name = "demo 1.0";
    request.payloadSize = 5000;
    request.seed = 9;
    request.header.magic = 0x12345678;
    request.header.vendorId = 17;
    // The --data-crc value goes into dataCrc rather than into header, mirroring how the tool moves
    // it into the request.
    request.dataCrc = 0xDEADBEEF;
    ASSERT_EQ(WriteUpdateImage(folder / "same.img", request), 0);
    EXPECT_EQ(folder.Read("demo.img"), folder.Read("same.img"));
}

TEST(Mkimage, RefusesIncompleteOrImpossibleRequests)
{
    CTestFolder folder;
    const auto out = (folder / "x.img").string();
    EXPECT_NE(RunMkimage("--name n " + out), 0);                      // no model text
    EXPECT_NE(RunMkimage("--model m"), 0);                            // no output file
    EXPECT_NE(RunMkimage("--model m --name " + std::string(33, 'n') + " " + out), 0);
    // 4294967296 is 2^32, one past the largest std::uint32_t.
    EXPECT_NE(RunMkimage("--model m --size 4294967296 " + out), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// --rootfs: the payload is the directory as a gzip tar that an ordinary tar unpacks into
// the same tree (files, modes, nested directories, links, names past the 100-byte field).
TEST(Mkimage, RootfsPayloadUnpacksIntoTheSameTree)
{
    namespace fs = std::filesystem;
    CTestFolder folder;
    const fs::path tree = folder / "tree";
    // 60 characters, a slash and 70 more give a 131-byte name, past the 100-byte tar name field.
    const std::string deep = "a_directory_name_of_sixty_characters_to_pass_the_name_field_/" + std::string(70, 'f');
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "etc/init.d");
    // An empty directory has no file under it, so it only comes back if the archive holds an entry
    // for the directory itself.
    fs::create_directories(tree / "empty");
    fs::create_directories(tree / fs::path(deep).parent_path());
    folder.Write("tree/etc/issue", "boxdeck test image\n");
    folder.Write("tree/etc/init.d/rcS", "#!/bin/sh\necho started\n");
    // rwxr--r--, so the owner execute bit checked after unpacking is there to lose.
    fs::permissions(tree / "etc/init.d/rcS", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    folder.Write("tree/bin/busybox", std::string(3000, '\x7f'));
    fs::create_symlink("busybox", tree / "bin/sh");
    folder.Write("tree/" + deep, "deep\n");

    const auto image = folder / "rootfs.img";
    ASSERT_EQ(RunMkimage("--model dm7000 --name rootfs --rootfs " + tree.string() + " " + image.string()), 0);
    const std::string bytes = folder.Read("rootfs.img");
    ASSERT_GT(bytes.size(), kImageHeaderSize);
    ImageHeaderBytes head{};
    std::copy_n(bytes.begin(), kImageHeaderSize, head.begin());
    const ImageHeader header = DecodeImageHeader(head);
    const std::string payload = bytes.substr(kImageHeaderSize);
    EXPECT_EQ(header.dataOffset, kImageHeaderSize);
    EXPECT_EQ(header.dataSize, payload.size());
    EXPECT_EQ(header.dataCrc, PayloadCrc(std::vector<std::uint8_t>(payload.begin(), payload.end())));
    ASSERT_EQ(payload.substr(0, 2), "\x1f\x8b") << "gzip";

    folder.Write("payload.tar.gz", payload);
    fs::create_directories(folder / "out");
    ASSERT_EQ(std::system(("tar xzf " + (folder / "payload.tar.gz").string() + " -C " + (folder / "out").string())
                              .c_str()),
              0);
    // --no-dereference makes diff compare bin/sh as a link; diff does not compare modes, so the
    // execute bit is checked separately below.
    ASSERT_EQ(std::system(("diff -r --no-dereference " + tree.string() + " " + (folder / "out").string()).c_str()), 0);
    EXPECT_EQ(fs::read_symlink(folder / "out/bin/sh"), "busybox");
    EXPECT_TRUE(fs::is_directory(folder / "out/empty"));
    EXPECT_EQ(fs::status(folder / "out/etc/init.d/rcS").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST(Mkimage, RootfsRefusesWhatTheReceiverCouldNotUnpack)
{
    namespace fs = std::filesystem;
    CTestFolder folder;
    fs::create_directories(folder / "tree");
    // A FIFO is a file kind the packer is expected to refuse.
    ASSERT_EQ(mkfifo((folder / "tree/pipe").c_str(), 0600), 0);
    const auto out = (folder / "x.img").string();
    EXPECT_NE(RunMkimage("--model m --rootfs " + (folder / "tree").string() + " " + out), 0);
    // none is never created, so the ExistingDirectory check refuses it.
    EXPECT_NE(RunMkimage("--model m --rootfs " + (folder / "none").string() + " " + out), 0);
    EXPECT_NE(RunMkimage("--model m --size 10 --rootfs " + (folder / "tree").string() + " " + out), 0);
    EXPECT_FALSE(fs::exists(out));
}
