// The multiboot commands against a scripted receiver: what is typed, how the tools'
// output is read, and how every wait ends. Transcripts are as the receiver's shell sends
// them: the echo of the typed line, the tool's lines, the prompt "# ".
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "multiboot/multiboot_output.h"
#include "multiboot/multiboot_waits.h"
#include "receiver/telnet_session.h"
#include "scripted_peer.h"

using namespace boxdeck;
using boxdeck::testing::CScriptedPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Clock = std::chrono::steady_clock;
// The peer's login script expects this password and the session sends it; its length also counts
// toward the typing allowance in the removal test.
const std::string kPassword = "secret";
// Longer than the session's pauses between receives: chunks sent this far apart arrive
// apart.
constexpr int kApart = 150;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The shell's echo of a typed line: the line, then the line end the terminal writes.
std::string Echo(const std::string& line)
{
    return line + "\r\n";
}

class MultibootSession : public ::testing::Test {
protected:
    // The wait limits are process-wide and several tests shorten them, so each test restores the
    // defaults to keep its changes out of the next.
    void TearDown() override { CurrentMultibootWaits() = MultibootWaits{}; }

    // The peer's login, then: wait for the typed line, answer with `replies` (each its own
    // chunk), then keep quiet.
    CScriptedPeer& Answer(const std::string& line, const std::vector<std::string>& replies)
    {
        // Every test scripts the peer this way before calling Session(), which starts it.
        peer.Login(kPassword).WaitFor(line + "\n");
        for (std::size_t i = 0; i < replies.size(); ++i) {
            // The pause before every reply after the first is what makes each reply arrive as its
            // own chunk.
            if (i > 0)
                peer.Pause(kApart);
            peer.Send(replies[i]);
        }
        return peer;
    }
    CTelnetSession& Session()
    {
        peer.Start();
        // The session logs in as root with kPassword, the login the peer's script waits for.
        session = std::make_unique<CTelnetSession>(peer.Host(), peer.Port(), "root", kPassword);
        // The checks read log lines and pump counts from op.
        session->SetOperator(&op);
        return *session;
    }
    std::vector<std::string> Log() const { return op.LogLines(); }

    CScriptedPeer peer;
    CRecordingOperator op;
    std::unique_ptr<CTelnetSession> session;
};

const char kHddList[] = "cd /hdd/mboot/bin;./list_images";

TEST_F(MultibootSession, ListPutsTheActiveImageAfterFlashAndSkipsItsSecondLine)
{
    // The "<one" line names the active image and its own ">one" line is not listed twice; lines
    // starting with "#", and the marker, go to the log instead of the list.
    Answer(kHddList, {Echo(kHddList) + "# 2 images\r\n<one\r\n>one\r\n>two\r\n### DON ###\r\n# "});
    std::vector<std::string> list{"kept"};   // the flows clear the list; the command does not
    EXPECT_EQ(Session().ListImages(StorageLocation::Hdd, list), 0);
    EXPECT_THAT(list, ElementsAre("kept", "FLASH", "(*) one", "two"));
    EXPECT_THAT(Log(), ElementsAre("# 2 images", "### DON ###"));
    EXPECT_EQ(op.SelectedLogLine(), -1) << "report lines are added without selecting them";
    ASSERT_TRUE(peer.WaitDone()) << peer.Failure();
    // The receiver got the login and then exactly the command line, nothing more.
    EXPECT_EQ(peer.Received(), "root\n" + kPassword + "\n" + kHddList + "\n");
}

TEST_F(MultibootSession, ListReadsLinesAndMarkersCutBetweenChunks)
{
    // Both an entry and the end marker are split across chunks, so lines must be joined before
    // they are read.
    Answer("cd /mnt/usb/mboot/bin;./list_images",
           {Echo("cd /mnt/usb/mboot/bin;./list_images") + "<FL", "ASH\r\n>one\r\n### D", "ON ###\r\n# "});
    std::vector<std::string> list;
    EXPECT_EQ(Session().ListImages(StorageLocation::Usb, list), 0);
    EXPECT_THAT(list, ElementsAre("(*) FLASH", "one"));
}

TEST_F(MultibootSession, ListEndings)
{
    // "### NOT ###" ends the list with -1 but keeps the entries read so far and logs the marker;
    // busybox's "can't cd" ends it before the lines after it; a marker counts only as a whole
    // line.
    const struct {
        const char* name;
        std::string output;
        int result;
        std::vector<std::string> list;
        std::vector<std::string> log;
    } cases[] = {
        {"not installed after the lines", "<FLASH\r\n# none here\r\n### NOT ###\r\n### DON ###\r\n# ", -1,
         {"(*) FLASH"}, {"# none here", "### NOT ###"}},
        {"no root: ends at busybox's complaint", "# x\r\n-sh: cd: can't cd to /hdd/mboot/bin\r\n<FLASH\r\n# ", -1,
         {}, {"# x"}},
        {"a marker inside a line is none", "# no ### DON ### here\r\n<FLASH\r\n### DON ###\r\n# ", 0,
         {"(*) FLASH"}, {"# no ### DON ### here", "### DON ###"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own peer, operator and session, so each runs on its own connection
        // and log.
        CScriptedPeer casePeer;
        casePeer.Login(kPassword).WaitFor(std::string(kHddList) + "\n").Send(Echo(kHddList) + c.output);
        casePeer.Start();
        CRecordingOperator caseOp;
        CTelnetSession caseSession(casePeer.Host(), casePeer.Port(), "root", kPassword);
        caseSession.SetOperator(&caseOp);
        std::vector<std::string> list;
        EXPECT_EQ(caseSession.ListImages(StorageLocation::Hdd, list), c.result);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(caseOp.LogLines(), c.log);
    }
}

TEST_F(MultibootSession, TheCardIsMountedAfreshHalfASecondBeforeItIsListed)
{
    const std::string remount = "umount /mmc;mount -t ext3 /dev/scsi/host0/bus0/target0/lun0/disc /mmc";
    const std::string list = "cd /mmc/mboot/bin;./list_images";
    peer.Login(kPassword).WaitFor(remount + "\n").WaitFor(list + "\n").Send(Echo(list) + "<FLASH\r\n### DON ###\r\n");
    std::vector<std::string> entries;
    CTelnetSession& s = Session();
    const auto start = Clock::now();
    EXPECT_EQ(s.ListImages(StorageLocation::Mmc, entries), 0);
    // Typing is allowed 20 ms per character: the lines are 69 and 31 characters plus two newlines,
    // 102 in all, so 2040 ms, and with the half-second pause the call must take at least 2540 ms.
    const long long typing = 20 * static_cast<long long>(remount.size() + list.size() + 2);
    EXPECT_GE(MillisecondsSince(start), typing + 500);
    ASSERT_TRUE(peer.WaitDone()) << peer.Failure();
    // The remount line reaches the receiver right before the list line.
    EXPECT_THAT(peer.Received(), HasSubstr(remount + "\n" + list + "\n"));
}

// The command line holds "SUCCESS" itself; only the answer after the echo counts.
TEST_F(MultibootSession, RemovalIsJudgedOnWhatFollowsTheEcho)
{
    const std::string line =
        "grep -qx root=/mnt/usb/mboot /var/bin/extra_run && rm /var/bin/extra_run;rm -rf /mnt/usb/mboot 1>/dev/null && "
        "echo SUCCESS";
    const std::string noHook = "rm: can't remove '/var/bin/extra_run': No such file or directory\r\n";
    const struct {
        const char* name;
        std::vector<std::string> replies;
        int result;
    } cases[] = {
        {"answer in the echo's block", {Echo(line) + "SUCCESS\r\n# "}, 0},
        {"answer in the next block", {Echo(line), "SUCCESS\r\n# "}, 0},
        {"the hook's complaint first, then the answer", {Echo(line) + noHook, "SUCCESS\r\n# "}, 0},
        {"only the prompt follows", {Echo(line), "# "}, -1},
        {"an error, then the prompt", {Echo(line) + "rm: can't remove '/mnt/usb/mboot': Read-only file system\r\n# "}, -1},
        {"the echo alone", {Echo(line)}, -2},
    };
    // A step that missed its answer would wait out this limit.
    CurrentMultibootWaits().receive = std::chrono::milliseconds(1500);
    // The allowance covers typing the login ("root\n" and the password line) and the command line
    // at 20 ms per character.
    const long long typing = 20 * static_cast<long long>(line.size() + 1 + 5 + kPassword.size() + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedPeer casePeer;
        casePeer.Login(kPassword).WaitFor(line + "\n");
        for (std::size_t i = 0; i < c.replies.size(); ++i) {
            if (i > 0)
                casePeer.Pause(kApart);
            casePeer.Send(c.replies[i]);
        }
        casePeer.Start();
        CTelnetSession caseSession(casePeer.Host(), casePeer.Port(), "root", kPassword);
        const auto start = Clock::now();
        EXPECT_EQ(caseSession.RemoveMultiboot(StorageLocation::Usb), c.result);
        // Every case but the silent echo must end within typing plus 800 ms, well inside the 1.5 s
        // receive limit, so none of them waited that limit out.
        if (c.result != -2) {
            EXPECT_LT(MillisecondsSince(start), typing + 800);
        }
    }
}

TEST_F(MultibootSession, ImageExistsDecidesOnSuccessOrBusyboxsComplaintAfterTheEcho)
{
    const std::string line = "cd /hdd/mboot/images/one && echo SUCCESS";
    {
        // the echo holds the word inside its line; only the line "SUCCESS" says it is there
        Answer(line, {Echo(line), "SUCC", "ESS\r\n# "});
        // The line "SUCCESS", split over two chunks after the echo, gives 0.
        EXPECT_EQ(Session().ImageExists(StorageLocation::Hdd, "one"), 0);
    }
    CScriptedPeer missing;
    missing.Login(kPassword).WaitFor(line + "\n").Send(Echo(line) + "-sh: cd: can't cd to /hdd/mboot/images/one\r\n# ");
    missing.Start();
    CTelnetSession second(missing.Host(), missing.Port(), "root", kPassword);
    // Busybox's "can't cd to" after the echo gives -1.
    EXPECT_EQ(second.ImageExists(StorageLocation::Hdd, "one"), -1);
}

TEST_F(MultibootSession, SwapReportExpandsTabsToEightSpacesBetweenItsFrames)
{
    const std::string line = "cd /hdd/mboot/bin;./get_swap";
    Answer(line, {Echo(line) + "Filename\tSize\r\n### DON ###\r\n# "});
    EXPECT_EQ(Session().GetSwapInfo(StorageLocation::Hdd), 0);
    // The report is framed by kSwapInfoHeader on both sides, with the echoed line first and each
    // tab widened to eight spaces.
    EXPECT_THAT(Log(), ElementsAre(kSwapInfoHeader, line, "Filename        Size", "### DON ###", kSwapInfoHeader));
}

TEST_F(MultibootSession, SwapReportWithoutTheToolHasNoClosingFrame)
{
    const std::string line = "cd /mmc/mboot/bin;./get_swap";
    Answer(line, {Echo(line) + "-sh: cd: can't cd to /mmc/mboot/bin\r\n### DON ###\r\n-sh: ./get_swap: not found\r\n# "});
    // The "can't cd" complaint ends the step at -1 before the DON marker after it is read.
    EXPECT_EQ(Session().GetSwapInfo(StorageLocation::Mmc), -1);
    EXPECT_THAT(Log(), ElementsAre(kSwapInfoHeader, line)) << "the echo, as in every swap report";
}

TEST_F(MultibootSession, SwapMakingTypesTheSizeAndSaysItStarted)
{
    const std::string line = "cd /mnt/usb/mboot/bin/;./setupSwap /mnt/usb 32";
    Answer(line, {Echo(line) + "# swap file made\r\n### DON ###\r\n# "});
    EXPECT_EQ(Session().SetupSwap(StorageLocation::Usb, 32), 0);
    // The start line is logged before anything the tool prints.
    EXPECT_EQ(Log().front(), "# Swap making start....");
    EXPECT_THAT(Log(), ::testing::Contains("# swap file made"));
}

// Where the tool gives up, or is missing, the step ends instead of waiting for a marker
// that cannot come.
TEST_F(MultibootSession, ToolFailuresEndTheStep)
{
    // Each case gives -1 on its own kind of failure: an "### ERR ###" line, a shell's "not found"
    // or "can't cd"; when ERR comes before DON, the first marker line wins.
    const struct {
        const char* name;
        std::string line;
        std::string output;
        std::function<int(CTelnetSession&)> run;
    } cases[] = {
        {"install gives up", "cd tmp;tar zxf install.tar;./install /mmc",
         "# no room on /mmc\r\n### ERR ###\r\n# ", [](CTelnetSession& s) { return s.InstallMultiboot(StorageLocation::Mmc); }},
        {"package without installer", "cd tmp;tar zxf install.tar;./install",
         "-sh: ./install: not found\r\n# ", [](CTelnetSession& s) { return s.InstallMultiboot(StorageLocation::Hdd); }},
        {"image refused", "cd /hdd/mboot/bin;./mboot one", "# bad CRC\r\n### ERR ###\r\n# ",
         [](CTelnetSession& s) { return s.AddImage(StorageLocation::Hdd, "one"); }},
        {"the first marker line decides", "cd /hdd/mboot/bin;./backup_image one", "### ERR ###\r\n### DON ###\r\n# ",
         [](CTelnetSession& s) { return s.BackupImage(StorageLocation::Hdd, "one"); }},
        {"no root to activate in", "cd /hdd/mboot/bin/;./activeboot FLASH 10",
         "-sh: cd: can't cd to /hdd/mboot/bin/\r\n-sh: ./activeboot: not found\r\n# ",
         [](CTelnetSession& s) { return s.ActivateImage(StorageLocation::Hdd, "FLASH", 10); }},
        {"card script missing", "/tmp/.mmcformat", "-sh: /tmp/.mmcformat: not found\r\n# ",
         [](CTelnetSession& s) { return s.RunMmcFormat(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedPeer casePeer;
        casePeer.Login(kPassword).WaitFor(c.line + "\n").Send(Echo(c.line) + c.output);
        casePeer.Start();
        CTelnetSession caseSession(casePeer.Host(), casePeer.Port(), "root", kPassword);
        caseSession.SetOperator(&op);
        const auto start = Clock::now();
        EXPECT_EQ(c.run(caseSession), -1);
        // Ending within typing plus 1.5 s shows the step stopped at the failure instead of waiting
        // out its long limit.
        EXPECT_LT(MillisecondsSince(start), 20 * static_cast<long long>(c.line.size()) + 1500);
    }
    // Busybox's "can't cd to" is said as what it means at that location.
    EXPECT_THAT(Log(), ::testing::Contains("Error: no multiboot at /hdd/mboot: the HDD storage is missing, or multiboot is not "
                                "installed on it"));
}

// A long step waits as long as its work may take on a slow receiver, not a flat ten
// minutes: the package, the image, the swap file.
TEST(MultibootWaits, LongStepsAreBoundedByTheirWork)
{
    // Defaults are set first so other tests' changes don't move these bounds.
    CurrentMultibootWaits() = MultibootWaits{};
    const struct {
        const char* step;
        StepWork work;
        int atLeastSeconds, atMostSeconds;
    } cases[] = {
        {"an 850 KB package", {850u << 10, 8}, 60, 100},
        {"an 8 MiB image", {8u << 20, 4}, 150, 200},
        {"an 8 MB swap file", {8u << 20, 1}, 60, 100},
        {"a 128 MB swap file", {128u << 20, 1}, 500, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // The limit grows with the bytes: 8 MiB with second field 4 gets 150 to 200 s while the
        // same size with 1 gets 60 to 100 s, so the second field scales it too; 128 MB stays
        // within 600 s.
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(LongStepLimit(c.work)).count();
        EXPECT_GE(limit, c.atLeastSeconds);
        EXPECT_LE(limit, c.atMostSeconds);
    }
}

TEST_F(MultibootSession, AToolThatNeverPrintsItsMarkerEndsWithATimeOutLine)
{
    CurrentMultibootWaits().longFloor = std::chrono::milliseconds(300);
    CurrentMultibootWaits().slowBytesPerSecond = 10 * 1024;   // 100 ms for the package's 1 KB
    const std::string line = "cd tmp;tar zxf install.tar;./install";
    Answer(line, {Echo(line) + "# copying tools\r\n"});
    const auto start = Clock::now();
    // The silence limit is the 300 ms floor plus 100 ms for the package, hence 0.4 s in the log; a
    // timed-out step returns -2.
    EXPECT_EQ(InstallMultiboot(Session(), StorageLocation::Hdd, 128), -2);
    EXPECT_LT(MillisecondsSince(start), 20 * static_cast<long long>(line.size()) + 1500);
    EXPECT_THAT(Log(), ElementsAre("# copying tools",
                                   "Error: the receiver sent nothing for 0.4 s (multiboot install (unpacking and "
                                   "installing the 1 KB package))"));
    EXPECT_GT(op.pumpCount, 5) << "the window is pumped while the step waits";
}

TEST_F(MultibootSession, AToolThatKeepsTalkingWithoutItsMarkerEndsAtTheStepLimit)
{
    CurrentMultibootWaits().receive = std::chrono::milliseconds(400);   // the step: 4 times that
    const std::string line = "cd /hdd/mboot/bin;./get_swap";
    std::vector<std::string> chatter(20, "still here\r\n");
    Answer(line, chatter);
    const auto start = Clock::now();
    EXPECT_EQ(Session().GetSwapInfo(StorageLocation::Hdd), -2);
    // The bound is typing, the 1.6 s step limit, two pauses of slack for chunks in flight and
    // another 500 ms.
    EXPECT_LT(MillisecondsSince(start), 20 * static_cast<long long>(line.size()) + 1600 + 2 * kApart + 500);
    EXPECT_THAT(Log().back(), HasSubstr("did not finish within 1.6 s (swap report)"));
}

// The shell would be gone with the connection before it ran the line: the session stays
// until the prompt is back (or the receiver hangs up, which a reboot may do).
TEST_F(MultibootSession, RebootAndRenameWaitUntilTheShellHasRunTheLine)
{
    const std::string mv = "mv /mmc/mboot/images/old /mmc/mboot/images/new_1";
    // First connection: the prompt comes 300 ms after the echo and the peer then waits for the
    // client to close, so a rename that returned on the echo would end too early for the check
    // below.
    peer.Login(kPassword).WaitFor(mv + "\n").Send(Echo(mv)).Pause(300).Send("# ").WaitClientClose();
    // Each call opens a new connection: the second rename meets mv's complaint, the first reboot
    // sees the echo and a hang-up, the second a hang-up right after login.
    peer.NextConnection().Login(kPassword).WaitFor(mv + "\n");
    peer.Send(Echo(mv) + "mv: can't rename '/mmc/mboot/images/old': No such file or directory\r\n# ").WaitClientClose();
    peer.NextConnection().Login(kPassword).WaitFor("reboot\n").Send(Echo("reboot")).Pause(100).Close();
    peer.NextConnection().Login(kPassword).Close();
    CTelnetSession& s = Session();
    const auto start = Clock::now();
    EXPECT_EQ(s.RenameImage(StorageLocation::Mmc, "old", "new_1"), 0);
    // Typing the mv line at 20 ms per character plus the 300 ms before the prompt is the least
    // time a rename that waited can take.
    EXPECT_GE(MillisecondsSince(start), 20 * static_cast<long long>(mv.size() + 1) + 300);
    EXPECT_EQ(s.RenameImage(StorageLocation::Mmc, "old", "new_1"), -1);
    EXPECT_THAT(Log(), ElementsAre("mv: can't rename '/mmc/mboot/images/old': No such file or directory"));
    EXPECT_EQ(s.RebootReceiver(), 0) << "the line was taken, then the receiver went down";
    EXPECT_EQ(s.RebootReceiver(), -2) << "gone before it took the line";
    EXPECT_TRUE(peer.WaitDone()) << peer.Failure();
}

// Names that are not image names never reach the receiver: nothing connects.
TEST_F(MultibootSession, NamesOutsideTheRuleAreRefusedBeforeConnecting)
{
    // Only a login is scripted: no refused call may connect, which WaitConnected checks at the
    // end.
    peer.Login(kPassword);
    CTelnetSession& s = Session();
    std::vector<std::string> list;
    EXPECT_EQ(s.AddImage(StorageLocation::Hdd, "a;reboot"), -1);
    EXPECT_EQ(s.RemoveImage(StorageLocation::Hdd, "../.."), -1);
    EXPECT_EQ(s.ImageExists(StorageLocation::Usb, "FLASH"), -1);
    EXPECT_EQ(s.ActivateImage(StorageLocation::Hdd, "(*) one", 10), -1);
    EXPECT_EQ(s.RenameImage(StorageLocation::Hdd, "one", "two\nreboot"), -1);
    EXPECT_EQ(s.BackupImage(StorageLocation::Hdd, "a b"), -1);
    EXPECT_EQ(s.RestoreImage(StorageLocation::Hdd, ""), -1);
    // New names hold at most 20 characters.
    EXPECT_EQ(s.AddImage(StorageLocation::Hdd, std::string(21, 'a')), -1);
    EXPECT_EQ(s.RestoreImage(StorageLocation::Hdd, std::string(21, 'a')), -1);
    EXPECT_EQ(s.RenameImage(StorageLocation::Hdd, "one", std::string(21, 'a')), -1);
    // A location of None is refused like a bad name.
    EXPECT_EQ(s.ListImages(StorageLocation::None, list), -1);
    EXPECT_FALSE(peer.WaitConnected());
}

}  // namespace
