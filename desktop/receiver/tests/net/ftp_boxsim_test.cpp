// The FTP transfer against the emulated receiver: what the desk sends arrives in the
// receiver's file system and comes back unchanged.
#ifdef BOXSIM_BINARY
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "app/recording_operator.h"
#include "boxsim_fixture.h"
#include "receiver/ftp_transfer.h"

namespace boxdeck {
namespace {

TEST(FtpTransferBoxsim, AnImageGoesIntoTheReceiversTmpAndComesBack)
{
    // Skipped unless run as root.
    if (geteuid() != 0)
        GTEST_SKIP() << "boxsim needs root";
    // The octet comes from the pid, 100 to 249, so that parallel runs use different 127.0.1.x
    // addresses.
    const int octet = 100 + static_cast<int>(getpid() % 150);
    boxsim::nettest::ReceiverSetup setup;
    setup.address = "127.0.1." + std::to_string(octet);
    boxsim::nettest::CBoxsim receiver(setup);
    std::string error;
    ASSERT_TRUE(receiver.Start(error)) << error;
    boxsim::nettest::TempDir local("boxdeck-ftp-boxsim");

    // A fixed seed gives the same million bytes on every run.
    std::mt19937 random(9);
    std::string bytes(1'000'000, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    std::ofstream(local.Path() / "image.img", std::ios::binary) << bytes;

    CRecordingOperator op;
    DeskState desk;
    desk.password = setup.password;
    CFtpTransfer ftp(op, desk);
    // Part 0 sends the whole file. The copy in the receiver's root and the file downloaded back
    // must both match the original byte for byte.
    ASSERT_EQ(ftp.FtpUpload(127, 0, 1, octet, (local.Path() / "image.img").string(), "/tmp/AutoUpdate.img", 0), 0);
    EXPECT_EQ(boxsim::nettest::ReadFile(receiver.Root() + "/tmp/AutoUpdate.img"), bytes);
    ASSERT_EQ(ftp.FtpDownload(127, 0, 1, octet, "/tmp/AutoUpdate.img", (local.Path() / "back.img").string(),
                              static_cast<long>(bytes.size())),
              0);
    EXPECT_EQ(boxsim::nettest::ReadFile(local.Path() / "back.img"), bytes);
    // The download's progress ends at 100.
    EXPECT_EQ(op.ProgressPosition(), 100);
}

}  // namespace
}  // namespace boxdeck
#endif
