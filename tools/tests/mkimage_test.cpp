#include <sys/wait.h>

#include <gtest/gtest.h>

#include "settings/tests/test_folder.h"
#include "update/image_writer.h"

using namespace boxdeck;
using boxdeck::testing::CTestFolder;

namespace {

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
    EXPECT_NE(RunMkimage("--model m --size 4294967296 " + out), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}
