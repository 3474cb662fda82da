// The channel and flash scripts against a scripted receiver: what reaches the log between
// the echo of the command line and the next prompt, and what is typed after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "backup/backup_waits.h"
#include "receiver/telnet_session.h"
#include "scripted_peer.h"

using namespace boxdeck;
using boxdeck::testing::CScriptedPeer;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace {

const std::string kPassword = "secret";
// Setting PS1 to MBOOT makes the shell's next prompt a fixed word, which the session waits for
// before it treats the command as done.
const std::string kPack =
    "PS1=MBOOT;cd /tmp;tar cvf backup.tar /var/tuxbox/config/enigma/services* /var/tuxbox/config/enigma/*bouquet*";

struct Run {
    CRecordingOperator op;
    CTelnetSession session{CScriptedPeer::Host(), 0, "root", kPassword};
};

TEST(PromptCountedRead, LogsEveryLineBetweenTheEchoAndThePromptAndStopsThere)
{
    // After Start the peer plays this script: it logs in, waits for the typed command, then writes
    // each Send separately, with the given pause in milliseconds between them.
    CScriptedPeer peer;
    // the echo comes in pieces as the line is typed; the prompt word is cut by a chunk border
    peer.Login(kPassword)
        .WaitFor(kPack + "\n")
        .Send("PS1=MBO")
        .Pause(150)
        .Send("OT;cd /tmp;tar cvf backup.tar /var/tuxbox/config/enigma/services* ")
        .Pause(150)
        .Send("/var/tuxbox/config/enigma/*bouquet*\r\ntar: removing leading '/' from member names\r\n")
        .Pause(150)
        .Send("var/tuxbox/config/enigma/services\r\n\r\nvar/tuxbox/config/enigma/bouquets.tv\r\nMB")
        .Pause(150)
        .Send("OOT")
        .Pause(150)
        .Send("never read\r\n");
    peer.Start();
    CRecordingOperator op;
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    // The echoed command is not logged, and "never read" comes after the prompt, so it never
    // reaches the log either.
    EXPECT_EQ(session.PackChannelFiles(), 0);
    // The empty line between the two members is logged as "", so blank output lines are kept.
    EXPECT_EQ(op.LogLines(), (Lines{"tar: removing leading '/' from member names", "var/tuxbox/config/enigma/services",
                                    "", "var/tuxbox/config/enigma/bouquets.tv"}));
    // The session is closed once the pack has finished.
    EXPECT_FALSE(session.IsOpen());
}

// A file called MBOOT in tar's listing, even cut right after the word, is no prompt.
TEST(PromptCountedRead, TheWordMbootInsideAListingLineEndsNothing)
{
    CScriptedPeer peer;
    // "MBOOT" at the end of a listing line, cut off before ".txt", is followed by more text, so
    // only the final bare "MBOOT" ends the read.
    peer.Login(kPassword)
        .WaitFor(kPack + "\n")
        .Send(kPack + "\r\nvar/tuxbox/config/enigma/MBOOT")
        .Pause(150)
        .Send(".txt\r\nvar/tuxbox/config/enigma/services\r\nMBOOT");
    peer.Start();
    CRecordingOperator op;
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    EXPECT_EQ(session.PackChannelFiles(), 0);
    EXPECT_EQ(op.LogLines(), (Lines{"var/tuxbox/config/enigma/MBOOT.txt", "var/tuxbox/config/enigma/services"}));
}

TEST(PromptCountedRead, FlashDumpLogsItsStartLineAndTheToolsOutput)
{
    CScriptedPeer peer;
    const std::string command = "PS1=MBOOT;cd /tmp;tar zxf flashdump.tar.gz;chown root.root flash*;./flashdump.bin -dvar";
    peer.Login(kPassword)
        .WaitFor(command + "\n")
        .Send(command + "\r\n")
        .Pause(150)
        .Send("# flashdump: var archive: 595 bytes\r\n# flashdump: done\r\nMBOOT");
    peer.Start();
    CRecordingOperator op;
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    EXPECT_EQ(session.RunFlashDump(FlashBackupOption::Var), 0);
    // The "### Backup var START" line is written by RunFlashDump itself, before the tool's output.
    EXPECT_EQ(op.LogLines(), (Lines{"### Backup var START", "# flashdump: var archive: 595 bytes", "# flashdump: done"}));
}

TEST(PromptCountedRead, UnpackRestartsTheGuiAfterThePromptAndAClosedConnectionFails)
{
    const std::string command = "PS1=MBOOT;tar xvf /tmp/backup.tar -C /";
    {
        CScriptedPeer peer;
        peer.Login(kPassword)
            .WaitFor(command + "\n")
            .Send(command + "\r\n")
            .Pause(150)
            .Send("var/tuxbox/config/enigma/services\r\nMBOOT")
            .WaitFor("killall enigma\n")
            .Send("killall enigma\r\nMBOOT");
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        EXPECT_EQ(session.UnpackChannelFiles(), 0);
        // The session logs the restart marker after tar's listing.
        EXPECT_EQ(op.LogLines(), (Lines{"var/tuxbox/config/enigma/services", "### Restart enigma ###"}));
        // WaitDone lets the peer finish its script; an empty Failure means every step it waited
        // for arrived.
        peer.WaitDone();
        EXPECT_EQ(peer.Failure(), "");
    }
    {
        CScriptedPeer peer;
        // The connection closes in the middle of a listing line, so the unpack fails with -2,
        // "killall" is never typed and the session ends up closed.
        peer.Login(kPassword).WaitFor(command + "\n").Send(command + "\r\nvar/tux").Close();
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        EXPECT_EQ(session.UnpackChannelFiles(), -2);
        EXPECT_THAT(peer.Received(), ::testing::Not(HasSubstr("killall")));
        EXPECT_FALSE(session.IsOpen());
    }
}

// The shell may hand over the echo, the whole output and the next prompt in one piece,
// and a file may carry the prompt word in its name: only the unfinished last line after
// the echo is the prompt.
TEST(PromptCountedRead, ThePromptIsTheUnfinishedLastLineHoweverTheOutputIsCut)
{
    const std::string dump = "PS1=MBOOT;cd /tmp;tar zxf flashdump.tar.gz;chown root.root flash*;./flashdump.bin -dvar";
    const std::string restore = "PS1=MBOOT;cd /tmp;tar zxvf var.tar.gz -C /;reboot";
    struct Case {
        const char* what;
        std::string command;
        std::vector<std::string> chunks;
        Lines logged;
    };
    const Case cases[] = {
        {"echo, output and prompt in one read", dump,
         {dump + "\r\n# flashdump: var archive: 595 bytes\r\n# flashdump: done: /tmp/flashvar.tar.gz\r\nMBOOT"},
         {"### Backup var START", "# flashdump: var archive: 595 bytes", "# flashdump: done: /tmp/flashvar.tar.gz"}},
        {"the prompt word in a member's name", restore,
         {restore + "\r\nvar/MBOOT.txt\r\nvar/MBOOT", "\r\nvar/d/f1\r\n", "var/d/f2\r\nMBOOT"},
         {"var/MBOOT.txt", "var/MBOOT", "var/d/f1", "var/d/f2"}},
    };
    // The waits are shared state, so they are raised here to 3000 ms and set back to their
    // defaults at the end, which keeps later tests from seeing them.
    CurrentBackupWaits().tar = CurrentBackupWaits().flashDump = std::chrono::milliseconds(3000);
    for (const Case& c : cases) {
        CScriptedPeer peer;
        peer.Login(kPassword).WaitFor(c.command + "\n");
        for (const std::string& chunk : c.chunks)
            peer.Send(chunk).Pause(100);
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        // The command picks the flow: the flash dump with the var option, or the restore of the
        // var archive.
        const int result =
            c.command == dump ? session.RunFlashDump(FlashBackupOption::Var) : session.RestoreVarArchive();
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(op.LogLines(), c.logged) << c.what;
    }
    CurrentBackupWaits() = BackupWaits{};
}

TEST(PromptCountedRead, AGuiRestartTheShellNeverTookFails)
{
    const std::string command = "PS1=MBOOT;tar xvf /tmp/backup.tar -C /";
    CScriptedPeer peer;
    // The peer takes the killall line but then stays silent for 1500 ms with no prompt, which
    // outlasts the 500 ms wait set below.
    peer.Login(kPassword)
        .WaitFor(command + "\n")
        .Send(command + "\r\nvar/tuxbox/config/enigma/services\r\nMBOOT")
        .WaitFor("killall enigma\n")
        .Pause(1500);
    peer.Start();
    // The shorter wait must be set before UnpackChannelFiles runs; it is put back to the default
    // at the end.
    CurrentBackupWaits().tar = std::chrono::milliseconds(500);
    CRecordingOperator op;
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    EXPECT_EQ(session.UnpackChannelFiles(), -2);
    // The failure is logged with a note naming the GUI restart as the step that timed out.
    EXPECT_THAT(op.LogLines().back(), HasSubstr("(GUI restart)"));
    CurrentBackupWaits() = BackupWaits{};
}

}  // namespace
