// The FTP transfer against vsftpd, a server none of us wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/recording_operator.h"
#include "receiver/ftp_transfer.h"
#include "ftp_vsftpd.h"

namespace boxdeck {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The same seed gives the same bytes. Each draw keeps only its low byte.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A missing file reads as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class FtpTransferNet : public ::testing::Test {
protected:
    // Passed to server.Start; FtpTransferSlowNet overrides it to slow the server down.
    virtual int MaxRate() const { return 0; }

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "vsftpd needs root";
        const std::string error = server.Start(MaxRate());
        ASSERT_EQ(error, "");
        // inet_pton stores the address in network order, so octets[0] is the first dotted number.
        inet_pton(AF_INET, server.address.c_str(), octets);
        desk.password = testing::CVsftpd::kPassword;
        ftp.SetPort(server.port);
        char dir[] = "/tmp/boxdeck-ftp-local-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        local = dir;
    }
    void TearDown() override
    {
        // After a failure, the operator log is printed to help find the cause.
        if (HasFailure()) {
            for (const auto& line : op.LogLines())
                std::printf("log: %s\n", line.c_str());
        }
        server.Stop();
        std::error_code ignored;
        // local is empty when SetUp skipped before mkdtemp.
        if (!local.empty())
            fs::remove_all(local, ignored);
    }

    int Download(const std::string& remote, const fs::path& target, long expected)
    {
        return ftp.FtpDownload(octets[0], octets[1], octets[2], octets[3], remote, target.string(), expected);
    }
    int Upload(const fs::path& source, const std::string& remote, int part)
    {
        return ftp.FtpUpload(octets[0], octets[1], octets[2], octets[3], source.string(), remote, part);
    }
    bool HasLine(const std::string& fragment) const
    {
        for (const auto& line : op.LogLines())
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    // File names only, used to check that no target or temporary file is left over.
    std::vector<fs::path> LocalFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(local))
            files.push_back(entry.path().filename());
        return files;
    }

    testing::CVsftpd server;
    unsigned char octets[4] = {};
    CRecordingOperator op;
    DeskState desk;
    // op and desk are declared before ftp, so they already exist when it is built with references
    // to them.
    CFtpTransfer ftp{op, desk};
    fs::path local;
};

TEST_F(FtpTransferNet, TenMegabytesGoUpAndComeBackByteForByte)
{
    const std::string bytes = RandomBytes(10'000'000, 1);
    WriteFile(local / "image.img", bytes);

    // The six lines checked first are the connection header. The password is always masked.
    ASSERT_EQ(Upload(local / "image.img", "/AutoUpdate.img", 0), 0);
    EXPECT_EQ(ReadFile(server.Root() / "AutoUpdate.img"), bytes);
    EXPECT_EQ(op.TransferTotal(), 10'000'000);
    EXPECT_EQ(op.ProgressPosition(), 100);
    const std::string login = server.address;
    EXPECT_THAT(std::vector<std::string>(op.LogLines().begin(), op.LogLines().begin() + 6),
                ElementsAre("--------------------------", "Connecting to " + login, "User Name: root",
                            "Password: **********", "# Login Success!!!", "=================================="));
    // An upload closes the connection when it ends.
    EXPECT_FALSE(ftp.IsConnected());

    // Cleared so that only the download's progress steps are counted.
    op.progressPositions.clear();
    ASSERT_EQ(Download("/AutoUpdate.img", local / "back.img", 10'000'000), 0);
    EXPECT_EQ(ReadFile(local / "back.img"), bytes);
    // a progress step for each of the 1221 chunks, then the closing one
    EXPECT_EQ(op.progressPositions.size(), 1u + 1221u + 1u);
    EXPECT_THAT(LocalFiles(), ::testing::UnorderedElementsAre("image.img", "back.img"));
}

TEST_F(FtpTransferNet, PartsOneAndTwoSplitAtTheSameByte)
{
    // The file is 8392768 + 5000 bytes long.
    const std::string bytes = RandomBytes(static_cast<std::size_t>(kFtpSplitPoint) + 5000, 2);
    WriteFile(local / "backup.all", bytes);

    ASSERT_EQ(Upload(local / "backup.all", "/update.img", 1), 0);
    EXPECT_EQ(op.TransferTotal(), kFtpSplitPoint);
    // the 4160 bytes that complete the part are sent but not counted until the end
    ASSERT_GE(op.progressPositions.size(), 2u);
    EXPECT_EQ(op.progressPositions.size(), 1u + 1024u + 1u);
    EXPECT_EQ(op.progressPositions.back(), 100);

    ASSERT_EQ(Upload(local / "backup.all", "/var.tar.gz", 2), 0);
    EXPECT_EQ(op.TransferTotal(), 5000);

    // update.img holds the first 8392768 bytes and var.tar.gz the rest, so together they give back
    // the original.
    EXPECT_EQ(ReadFile(server.Root() / "update.img"), bytes.substr(0, kFtpSplitPoint));
    EXPECT_EQ(ReadFile(server.Root() / "var.tar.gz"), bytes.substr(kFtpSplitPoint));
}

TEST_F(FtpTransferNet, ASecondPartThatDoesNotExistIsRefusedBeforeAnythingIsSent)
{
    // The file is exactly kFtpSplitPoint long, so part 2 would be empty.
    WriteFile(local / "short.all", RandomBytes(static_cast<std::size_t>(kFtpSplitPoint), 3));

    EXPECT_EQ(Upload(local / "short.all", "/var.tar.gz", 2), -1);
    EXPECT_TRUE(HasLine("has no second part"));
    EXPECT_FALSE(fs::exists(server.Root() / "var.tar.gz"));
    EXPECT_FALSE(ftp.IsConnected());
}

TEST_F(FtpTransferNet, EmptyFilesTravelAndTheBarEndsFull)
{
    WriteFile(local / "empty", "");
    ASSERT_EQ(Upload(local / "empty", "/empty", 0), 0);
    EXPECT_TRUE(fs::exists(server.Root() / "empty"));
    EXPECT_EQ(fs::file_size(server.Root() / "empty"), 0u);
    EXPECT_EQ(op.TransferTotal(), 1);  // an empty file counts as one byte
    // Two steps at 0, then 100 at the end, even though no byte is sent.
    EXPECT_THAT(op.progressPositions, ElementsAre(0, 0, 100));

    ASSERT_EQ(Download("/empty", local / "back", 0), 0);
    EXPECT_TRUE(fs::exists(local / "back"));
    EXPECT_EQ(fs::file_size(local / "back"), 0u);
}

TEST_F(FtpTransferNet, DownloadProgressCountsChunksAndEndsAtTheExpectedSize)
{
    // Exactly two 8192-byte chunks.
    WriteFile(server.Root() / "channels.tar", RandomBytes(16384, 4));

    // 8192, 8192 and the empty read that ends the file; then the expected size
    ASSERT_EQ(Download("/channels.tar", local / "a.tar", 16384), 0);
    EXPECT_THAT(op.progressPositions, ElementsAre(0, 50, 100, 100, 100));

    op.progressPositions.clear();
    ASSERT_EQ(Download("/channels.tar", local / "b.tar", 20000), 0);
    // Progress is truncated: 8192/20000 gives 40 and 16384/20000 gives 81. The empty read repeats
    // 81, and the closing step is 100.
    EXPECT_THAT(op.progressPositions, ElementsAre(0, 40, 81, 81, 100));
}

TEST_F(FtpTransferNet, MissingFilesEndTheTransferWithTheConnectionClosed)
{
    // the local file
    EXPECT_EQ(Upload(local / "nothing.img", "/x.img", 0), -1);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, "file open error");
    EXPECT_EQ(op.messages[0].caption, "Error");
    EXPECT_EQ(op.messages[0].icon, MessageIcon::Info);
    EXPECT_FALSE(ftp.IsConnected());

    // a local folder that does not exist
    EXPECT_EQ(Download("/x.img", local / "no-such-dir" / "x.img", 10), -1);
    EXPECT_EQ(op.messages.size(), 2u);

    // the remote file
    EXPECT_EQ(Download("/not-there.tar", local / "x.tar", 100), -1);
    EXPECT_EQ(op.messages.size(), 2u) << "a remote failure is logged, not shown";
    EXPECT_TRUE(HasLine("Error: download of \"/not-there.tar\" failed"));
    EXPECT_TRUE(HasLine("550"));
    EXPECT_TRUE(LocalFiles().empty());
    EXPECT_FALSE(ftp.IsConnected());
}

TEST_F(FtpTransferNet, AWrongPasswordFailsTheConnection)
{
    // The server's 530 reply is the second-to-last log line, before the closing double rule.
    desk.password = "wrong";
    EXPECT_EQ(ftp.FtpConnect(octets[0], octets[1], octets[2], octets[3]), -1);
    EXPECT_FALSE(ftp.IsConnected());
    const auto& log = op.LogLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "Error: Failed to connect to the " + server.address);
    EXPECT_THAT(log[log.size() - 2], HasSubstr("530"));
    EXPECT_EQ(log.back(), "==================================");
    EXPECT_FALSE(HasLine("Login Success"));
}

TEST_F(FtpTransferNet, ATextFileIsWrittenUpToItsFirstZeroByte)
{
    ASSERT_EQ(ftp.FtpConnect(octets[0], octets[1], octets[2], octets[3]), 0);
    EXPECT_TRUE(ftp.IsConnected());
    // The explicit length keeps the bytes after the NUL in the string.
    const std::string script("#!/bin/sh\necho \"### DON ###\"\n\0tail", 33);

    EXPECT_EQ(ftp.FtpWriteText("/.checkmodel", script), 0);
    EXPECT_EQ(ReadFile(server.Root() / ".checkmodel"), "#!/bin/sh\necho \"### DON ###\"\n");
    // Writing closes the connection, so a second write without reconnecting fails.
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(ftp.FtpWriteText("/.again", "x"), -1) << "writing needs an open connection";
}

// Slowed down by the server, so that what it sent before the fault is all there is.
class FtpTransferSlowNet : public FtpTransferNet {
protected:
    // The server's rate limit makes the download slow enough for the pump callback to act partway
    // through.
    int MaxRate() const override { return 100'000; }
};

TEST_F(FtpTransferSlowNet, AServerThatBreaksMidTransferLeavesNoFileBehind)
{
    WriteFile(server.Root() / "flash.img", RandomBytes(400'000, 5));
    // Runs on each pump. Once progress reaches 10 % and a session exists, the server breaks it.
    op.onPump = [&] {
        if (op.ProgressPosition() >= 10 && !server.Sessions().empty())
            server.BreakSessions();
    };

    EXPECT_EQ(Download("/flash.img", local / "flash.img", 400'000), -1);
    EXPECT_LT(op.ProgressPosition(), 100);
    EXPECT_TRUE(LocalFiles().empty()) << "neither the target nor its temporary file stays";
    EXPECT_TRUE(HasLine("Error: download of \"/flash.img\" failed"));
}

TEST_F(FtpTransferSlowNet, ATransferThatStallsGivesUp)
{
    WriteFile(server.Root() / "flash.img", RandomBytes(400'000, 6));
    // The download must fail within 5 s, and the log names the 2 s value.
    ftp.SetTimeouts(std::chrono::seconds(5), std::chrono::seconds(2));
    bool frozen = false;
    op.onPump = [&] {
        if (!frozen && op.ProgressPosition() >= 10) {
            // SIGSTOP freezes the sessions, so the connection stays open but nothing moves. The
            // flag keeps the signal from being sent twice.
            server.SignalSessions(SIGSTOP);
            frozen = true;
        }
    };
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(Download("/flash.img", local / "flash.img", 400'000), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_LT(op.ProgressPosition(), 100);
    EXPECT_TRUE(HasLine("nothing moved for 2 s"));
    EXPECT_TRUE(LocalFiles().empty());
    // The stopped sessions are broken so that none is left frozen when the server is stopped.
    server.BreakSessions();
}

}  // namespace
}  // namespace boxdeck
