// Every fault of the fault script, end to end through the real boxsim binary.
#include <gtest/gtest.h>

#include <algorithm>

#include "boxsim_fixture.h"

namespace fs = std::filesystem;
using namespace boxsim::nettest;

namespace {

class BoxsimFaults : public CReceiverTest {};

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST_F(BoxsimFaults, ChunkAndDelayCutTheShellOutputIntoSlowSmallPieces)
{
    StartReceiver("127.0.0.66", "chunk 5\ndelay 100\n");
    CRawTelnet client("127.0.0.66");
    client.LogIn("dreambox", "root");
    EXPECT_TRUE(std::any_of(client.Receives().begin(), client.Receives().end(), [](const std::string& piece) {
        return piece.find("dm7000 login: ") != std::string::npos;
    })) << "the login dialogue goes out whole";
    client.ReadUntil("# ");
    client.ForgetReceives();

    const auto typed = std::chrono::steady_clock::now();
    client.Type("echo 0123456789");
    const std::string output = client.ReadUntil("9\r\n~ # ", 10000);
    const auto took = std::chrono::steady_clock::now() - typed;
    EXPECT_EQ(output, "echo 0123456789\r\n0123456789\r\n~ # ") << "nothing lost";
    // 100 ms between pieces is long enough for the client to take each one on its own
    for (const std::string& piece : client.Receives())
        EXPECT_LE(piece.size(), 5u) << piece;
    EXPECT_GE(client.Receives().size(), output.size() / 5);
    EXPECT_GE(took, std::chrono::milliseconds(100 * (output.size() / 5 - 1)));
}

TEST_F(BoxsimFaults, DropAfterClosesOnceNBytesOfShellOutputWentOut)
{
    StartReceiver("127.0.0.67", "drop-after 140\n");
    CRawTelnet client("127.0.0.67");
    client.ReadUntil("login: ");
    client.Type("root");
    client.ReadUntil("Password: ");
    client.Type("dreambox");
    std::string afterPassword = client.ReadUntil("# ");
    ASSERT_FALSE(client.Closed()) << "banner and prompt fit into 140 bytes";
    client.Type("PS1=MBOOT;echo hi");
    afterPassword += client.ReadFor(2000);
    EXPECT_TRUE(client.Closed());
    ASSERT_EQ(afterPassword.substr(0, 2), "\r\n") << "the login's own line end";
    EXPECT_EQ(afterPassword.size() - 2, 140u) << afterPassword;
}

TEST_F(BoxsimFaults, DropOnClosesBeforeTheCommandRuns)
{
    StartReceiver("127.0.0.68", "drop-on touch /tmp/dropped\n");
    for (int session = 0; session < 2; ++session) {
        CRawTelnet client("127.0.0.68");
        client.LogIn("dreambox");
        client.Type("PS1=MBOOT;echo before");
        EXPECT_NE(client.ReadUntil("\nMBOOT").find("before"), std::string::npos);
        client.Type("touch /tmp/dropped");
        client.ReadFor(1500);
        EXPECT_TRUE(client.Closed()) << "session " << session;
    }
    EXPECT_FALSE(fs::exists(Receiver().Root() + "/tmp/dropped")) << "the shell never got the line end";
    const auto journal = Receiver().JournalLines();
    EXPECT_TRUE(HasLine(journal, "telnet: PS1=MBOOT;echo before"));
    EXPECT_FALSE(HasLine(journal, "telnet: touch /tmp/dropped"));
}

TEST_F(BoxsimFaults, SilentAfterLoginSendsTheBannerThenNothing)
{
    StartReceiver("127.0.0.69", "silent-after-login\n");
    CRawTelnet client("127.0.0.69");
    const std::string banner = client.LogIn("dreambox");
    EXPECT_NE(banner.find("Enter 'help' for a list of built-in commands."), std::string::npos);
    client.ReadFor(300);
    client.Type("PS1=MBOOT;touch /tmp/heard");
    EXPECT_EQ(client.ReadFor(1000), "") << "no echo, no prompt";
    EXPECT_FALSE(client.Closed()) << "silent, not gone";
    EXPECT_FALSE(fs::exists(Receiver().Root() + "/tmp/heard")) << "what was typed went nowhere";
}

TEST_F(BoxsimFaults, FtpFaultsReachTheFtpServer)
{
    const std::string big(100 * 1024, 'x');
    const struct {
        const char* fault;
        const char* curl;  // what follows curl's common options and the URL's host part
        const char* error;
        const char* leftBehind;  // a file that must not exist in the root afterwards
    } cases[] = {
        {"ftp-refuse", "-o /dev/null ftp://root:dreambox@127.0.0.70/etc/hostname", "550", ""},
        {"ftp-break-after 1000", "-o /dev/null ftp://root:dreambox@127.0.0.70/tmp/big", "", ""},
        {"disk-full", "-T {big} ftp://root:dreambox@127.0.0.70/tmp/up.img", "452", "/tmp/up.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        StartReceiver("127.0.0.70", std::string(c.fault) + "\n");
        std::ofstream(Receiver().Root() + "/tmp/big") << big;
        const std::string local = Receiver().Root() + "/../big";
        std::ofstream(local) << big;
        std::string command = std::string("curl -sS --max-time 20 --disable-epsv ") + c.curl;
        if (const auto at = command.find("{big}"); at != std::string::npos)
            command.replace(at, 5, local);
        const CommandResult result = RunCommand(command);
        EXPECT_NE(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(c.error), std::string::npos) << result.output;
        if (*c.leftBehind) {
            EXPECT_FALSE(fs::exists(Receiver().Root() + c.leftBehind)) << "the partial file is removed";
        }
        EXPECT_EQ(Receiver().Stop(), 0);
    }
}

TEST_F(BoxsimFaults, FlipByteStoresAnUploadWholeInSizeWithOneByteInverted)
{
    StartReceiver("127.0.0.70", "ftp-flip-byte 70000\n");
    const std::string sent(100 * 1024, 'x');
    const std::string local = Receiver().Root() + "/../upload";
    std::ofstream(local) << sent;
    const CommandResult result = RunCommand("curl -sS --max-time 20 --disable-epsv -T " + local +
                                            " ftp://root:dreambox@127.0.0.70/tmp/up.img");
    EXPECT_EQ(result.status, 0) << "the transfer itself succeeds: " << result.output;
    std::string expected = sent;
    expected[70000] = static_cast<char>(~'x');
    EXPECT_TRUE(ReadFile(Receiver().Root() + "/tmp/up.img") == expected);
}

TEST_F(BoxsimFaults, TmpSizeGivesTmpThatSizeForTheShellAndTheFtpServer)
{
    StartReceiver("127.0.0.70", "tmp-size 512\n");
    CRawTelnet client("127.0.0.70");
    client.LogIn("dreambox");
    client.Type("PS1=MBOOT;df -k /tmp | tail -n 1");
    std::string output = client.ReadUntil("\nMBOOT");
    EXPECT_NE(output.find(" 512 "), std::string::npos) << "1K-blocks: " << output;

    const std::string local = Receiver().Root() + "/../big";
    std::ofstream(local) << std::string(600 * 1024, 'x');
    const CommandResult result = RunCommand("curl -sS --max-time 20 --disable-epsv -T " + local +
                                            " ftp://root:dreambox@127.0.0.70/tmp/big.img");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("452"), std::string::npos) << result.output;
    // what a full file system leaves, as on a receiver: the part that fitted
    client.Type("echo size $(wc -c < /tmp/big.img)");
    output = client.ReadUntil("\nMBOOT");
    const auto at = output.find("\nsize ");
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_LE(std::stoul(output.substr(at + 6)), 512u * 1024) << output;
    EXPECT_FALSE(fs::exists(Receiver().Root() + "/tmp/big.img")) << "the host's directory stays as it was";
}
