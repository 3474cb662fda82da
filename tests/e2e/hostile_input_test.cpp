// Hostile and broken input: nothing typed reaches the receiver's shell or FTP server as a
// command, and no file makes the desk hang. The receiver's journal tells what arrived.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/credentials.h"
#include "e2e_support.h"
#include "receiver/desk_session.h"
#include "receiver/password_change.h"
#include "update/update_driver.h"

namespace boxdeck::e2e {
namespace {

namespace fs = std::filesystem;
using boxsim::nettest::CommandResult;
using boxsim::nettest::Quote;
using boxsim::nettest::RunCommand;

constexpr char kAddress[] = "127.0.0.151";
constexpr char kPassword[] = "dreambox";

struct HostileText {
    const char* what;
    std::string text;
};

// Each would have run "touch /tmp/x" in the shell, sent a DELE over FTP, or been cut.
const HostileText kRefusedTexts[] = {
    {"line feed", "dreambox\ntouch /tmp/x"},
    {"carriage return", "dreambox\rtouch /tmp/x"},
    {"CR LF and an FTP command", "dreambox\r\nDELE /tmp/x"},
    {"NUL", std::string("dreambox\0touch /tmp/x", 21)},
    {"ESC", "dreambox\x1b[2J"},
    {"DEL", "dreambox\x7f"},
    {"50 characters", std::string(50, 'p')},
};

class HostileInput : public ReceiverTest {
protected:
    void SetUp() override
    {
        StartReceiver(Receiver(kAddress, 3, kPassword));
        std::ofstream(receiver->Root() + "/tmp/x") << "must stay\n";
    }
    // Nothing reached the receiver: no negotiation, no command line, no FTP command; its
    // password and files are as they were.
    void ExpectUntouched() const
    {
        EXPECT_TRUE(receiver->JournalLines().empty()) << ReadFile(receiver->Journal());
        EXPECT_TRUE(boxsim::CheckRootPassword(receiver->Root(), kPassword));
        EXPECT_EQ(ReadFile(receiver->Root() + "/tmp/x"), "must stay\n");
        EXPECT_FALSE(fs::exists(receiver->Root() + "/tmp/.checkmodel"));
    }
    TempDir work{"e2e-hostile"};
};

TEST_F(HostileInput, ABadPasswordIsRefusedByEveryFlowBeforeAnyConnection)
{
    const fs::path image = MakeImage(work.Path(), "pra410-flash", 1000);
    for (const HostileText& c : kRefusedTexts) {
        SCOPED_TRACE(c.what);
        {   // the password box, for an update
            TestDesk t(kAddress, c.text);
            t.op.openFileAnswers.push_back(image);
            EXPECT_EQ(RunUpdate(t.desk), -1);
            ASSERT_EQ(t.op.messages.size(), 1u) << t.Log();
            EXPECT_TRUE(t.op.messages[0].text.starts_with("Error: the password ")) << t.op.messages[0].text;
            EXPECT_EQ(t.op.messages[0].caption, "Error");
            EXPECT_TRUE(t.op.fileFilters.empty()) << "refused before the image was asked for";
        }
        {   // the password box, for a password change
            TestDesk t(kAddress, c.text);
            t.state.newPassword = t.state.confirmPassword = "fresh";
            EXPECT_EQ(OnChangePassword(t.desk), -1);
            EXPECT_FALSE(t.Logged("# Changed PASSWORD(127.0.0.151)!!!"));
        }
        {   // the new-password boxes
            TestDesk t(kAddress, kPassword);
            t.state.newPassword = t.state.confirmPassword = c.text;
            EXPECT_EQ(OnChangePassword(t.desk), -1);
            ASSERT_EQ(t.op.messages.size(), 1u) << t.Log();
            EXPECT_TRUE(t.op.messages[0].text.starts_with("Error: the new password ")) << t.op.messages[0].text;
        }
        {   // a flow that forgot to ask: the FTP login and the telnet login refuse on their own
            TestDesk t(kAddress, c.text);
            EXPECT_EQ(t.ftp.FtpConnect(127, 0, 0, 151), -1);
            CDeskSession session(t.desk, t.state.receiverAddress);
            EXPECT_EQ(session.Login(), kTelnetFailed);
        }
        ExpectUntouched();
    }
}

TEST_F(HostileInput, TheCommandLineRefusesTheSame)
{
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    const fs::path image = MakeImage(work.Path(), "pra410-flash", 1000);
    const std::string cli = "cd " + Quote(work.Path()) + " && " + Quote(BOXDECK_CLI) + " --address " + kAddress;
    const std::string commands[] = {
        cli + " --password \"$(printf 'dreambox\\ntouch /tmp/x')\" password dreambox",
        cli + " password \"$(printf 'dreambox\\ntouch /tmp/x')\"",
        cli + " --password \"$(printf 'dreambox\\r\\nDELE /tmp/x')\" update " + Quote(image),
        cli + " --password " + std::string(50, 'p') + " update " + Quote(image),
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const CommandResult result = RunCommand(command);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("Error: the "), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("# Changed PASSWORD"), std::string::npos) << result.output;
    }
    ExpectUntouched();
}

// What the shell would take for syntax is only text at passwd's prompts: it becomes the
// password as it is, and the next logins (telnet and FTP) take it.
TEST_F(HostileInput, ShellMetacharactersPassThroughPasswdUnchanged)
{
    const std::string tricky[] = {
        "a;b|c&d$(touch /tmp/y)`touch /tmp/z`'\"\\*?~#!<>",
        std::string(49, 'q'),
    };
    std::string current = kPassword;
    for (const std::string& password : tricky) {
        SCOPED_TRACE(password);
        const std::size_t journalBefore = receiver->JournalLines().size();
        TestDesk t(kAddress, current);
        t.state.newPassword = t.state.confirmPassword = password;
        ASSERT_EQ(OnChangePassword(t.desk), 0) << t.Log();
        EXPECT_TRUE(t.Logged("# Changed PASSWORD(127.0.0.151)!!!"));
        EXPECT_TRUE(boxsim::CheckRootPassword(receiver->Root(), password));

        std::vector<std::string> typed;
        const std::vector<std::string> journal = receiver->JournalLines();
        for (std::size_t i = journalBefore; i < journal.size(); ++i)
            if (journal[i].starts_with("telnet: "))
                typed.push_back(journal[i]);
        EXPECT_EQ(typed, (std::vector<std::string>{"telnet: passwd", "telnet: " + password, "telnet: " + password}));

        EXPECT_EQ(t.ftp.FtpConnect(127, 0, 0, 151), 0) << t.Log();
        t.ftp.FtpDisconnect();
        current = password;
    }
    EXPECT_FALSE(fs::exists(receiver->Root() + "/tmp/y"));
    EXPECT_FALSE(fs::exists(receiver->Root() + "/tmp/z"));
}

}  // namespace

// Files: an image header whose name steers a terminal, and image paths that are no files.
TEST(HostileImage, ControlBytesInTheHeaderAreShownEscaped)
{
    TempDir work("e2e-hostile-image");
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    UpdateImageSpec request;
    request.header.modelText = "pra410-flash";
    request.header.name = "\x1b[2J\x07one\r\ntwo";
    request.payloadSize = 100;
    WriteUpdateImage(work.Path() / "evil.img", request);

    const CommandResult result = RunCommand("cd " + Quote(work.Path()) + " && " + Quote(BOXDECK_CLI) + " header evil.img");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("name-------------: \"\\x1b[2J\\x07one\\x0d\\x0atwo\"\n"), std::string::npos)
        << result.output;
    for (const char raw : {'\x1b', '\x07', '\r'})
        EXPECT_EQ(result.output.find(raw), std::string::npos) << static_cast<int>(raw);
}

TEST(HostileImage, AnImagePathThatIsNoFileIsAWrongImageAtOnce)
{
    TempDir work("e2e-hostile-image");
    ::mkfifo((work.Path() / "fifo.img").c_str(), 0600);
    fs::create_symlink("/dev/zero", work.Path() / "zero.img");
    fs::create_directory(work.Path() / "folder.img");
    for (const char* name : {"fifo.img", "zero.img", "folder.img"}) {
        SCOPED_TRACE(name);
        const CommandResult result =
            RunCommand("cd " + Quote(work.Path()) + " && timeout 20 " + Quote(BOXDECK_CLI) + " header " + name);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("> This is wrong image"), std::string::npos) << result.output;
    }
}

}  // namespace boxdeck::e2e
