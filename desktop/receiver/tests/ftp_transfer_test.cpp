/*
 * Tests of the FTP transfer that need no server. The first test checks which byte range and
 * progress total PlanUploadPart gives for each part number and file size. The others check how
 * CFtpTransfer fails and what it logs when the probe gets no answer or the TCP connect is refused.
 * ClosedPort gets the refused connect by binding a socket to a free loopback port and closing it
 * again without listening.
 */
#include "receiver/ftp_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

#include "app/recording_operator.h"
#include "receiver/probe_fd.h"

namespace boxdeck {
namespace {

using ::testing::ElementsAre;

TEST(UploadParts, SplitAtTheSameByteAndCountAnEmptyFileAsOne)
{
    // A limit of INT64_MAX means the part runs to the end of the file.
    constexpr std::int64_t kWhole = INT64_MAX;
    struct Case {
        int part;
        std::int64_t size;
        UploadPart expected;
    };
    // Part 1 covers bytes 0 up to kFtpSplitPoint and reports that as its total even for a 300-byte
    // file. Part 2 starts at the split point, so 8392768 + 5000 bytes gives a total of 5000. An
    // empty whole file counts as 1, so progress has something to divide by.
    const std::vector<Case> cases = {
        {0, 10'000'000, {0, kWhole, 10'000'000, true}},
        {0, 0, {0, kWhole, 1, true}},
        {5, 300, {0, kWhole, 300, true}},  // any other part sends the whole file
        {1, 10'000'000, {0, 8392768, 8392768, true}},
        {1, 300, {0, 8392768, 8392768, true}},
        {2, 8392768 + 5000, {8392768, kWhole, 5000, true}},
        {2, 8392768 + 1, {8392768, kWhole, 1, true}},
        {2, 8392768, {0, 0, 0, false}},  // nothing after the split point: refused
        {2, 0, {0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        const UploadPart got = PlanUploadPart(c.part, c.size);
        EXPECT_EQ(got.offset, c.expected.offset) << "part " << c.part << ", size " << c.size;
        EXPECT_EQ(got.limit, c.expected.limit) << "part " << c.part << ", size " << c.size;
        EXPECT_EQ(got.total, c.expected.total) << "part " << c.part << ", size " << c.size;
        EXPECT_EQ(got.valid, c.expected.valid) << "part " << c.part << ", size " << c.size;
    }
    // 1024 * 8192 = 8388608, plus 4160 gives 8392768.
    EXPECT_EQ(kFtpSplitPoint, 1024 * 8192 + 4160) << "the first part ends 4160 bytes into chunk 1025";
}

// A loopback port that nobody listens on.
int ClosedPort()
{
    CUniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so bind takes any free ephemeral port, and getsockname reads that port
    // back.
    bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);  // closed again when fd goes
}

TEST(FtpConnect, AReceiverThatDoesNotAnswerTheProbeIsNotDialled)
{
    CRecordingOperator op;
    DeskState desk;
    CFtpTransfer ftp(op, desk);
    std::vector<std::string> probed;
    // A probe result of -1 stands for a receiver that does not answer. Recording the address shows
    // that the four octets are joined in order.
    ftp.SetProbe([&](std::string_view address, std::string&, IMessagePump&) {
        probed.emplace_back(address);
        return -1;
    });

    // FtpConnect must stop after the failed probe. Its log opens with a dashed rule and ends with
    // a double rule.
    EXPECT_EQ(ftp.FtpConnect(10, 1, 2, 3), -1);
    EXPECT_THAT(probed, ElementsAre("10.1.2.3"));
    EXPECT_THAT(op.LogLines(), ElementsAre("--------------------------", "Connecting to 10.1.2.3",
                                           "Error: Failed to connect to the 10.1.2.3",
                                           "=================================="));
    EXPECT_FALSE(ftp.IsConnected());
}

TEST(FtpConnect, ARefusedConnectionFailsAtOnceAndLeavesNoLocalFile)
{
    CRecordingOperator op;
    DeskState desk;
    CFtpTransfer ftp(op, desk);
    ftp.SetPort(ClosedPort());
    // The pid in the name keeps parallel runs from sharing a target path.
    const auto target = std::filesystem::temp_directory_path() / ("boxdeck-ftp-unit-" + std::to_string(getpid()));

    EXPECT_EQ(ftp.FtpDownload(127, 0, 0, 1, "/tmp/x", target.string(), 100), -1);
    const auto& log = op.LogLines();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2], "Error: Failed to connect to the 127.0.0.1");
    EXPECT_EQ(log[3], "  FTP: Couldn't connect to server");
    EXPECT_EQ(log[4], "==================================");
    // A connect that fails must not create the local target file.
    EXPECT_FALSE(std::filesystem::exists(target));
    // The refusal goes only to the log, with no message box.
    EXPECT_TRUE(op.messages.empty());
}

}  // namespace
}  // namespace boxdeck
