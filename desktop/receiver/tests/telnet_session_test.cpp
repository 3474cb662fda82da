// The session against a scripted receiver on 127.0.0.1: the login dialogue, typing,
// receiving, negotiation on the wire, and the bounded, pumping waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "receiver/telnet_session.h"
#include "scripted_peer.h"
#include "telnet_wire.h"

using namespace boxdeck;
using boxdeck::testing::CScriptedPeer;
using boxdeck::testing::Describe;
using boxdeck::testing::Wire;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

const std::string kPassword = "secret";
// Ends in "# " with no line end; the login takes that as the prompt (see LoginPrompt below).
const std::string kBanner = "\r\nEnter 'help' for a list of built-in commands.\r\n\r\n# ";
// Well over the session's 20 ms pause between receives, so chunks arrive apart during
// the login. After it, the tests make the client acknowledge a chunk before the next.
constexpr int kApart = 150;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A session on the peer, and the peer's script up to the password.
CScriptedPeer& UpToPassword(CScriptedPeer& peer)
{
    // The typed lines end in LF alone, so the peer waits for "root\n" and the password with "\n".
    return peer.Send("login: ").WaitFor("root\n").Send("Password: ").WaitFor(kPassword + "\n");
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort()
{
    // Binding to port 0 lets the system pick a free loopback port; getsockname reads it back, and
    // the socket is closed so nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

TEST(TelnetLogin, AnswersThePromptsOneByteASendAndKeepsTheSocketOpen)
{
    CScriptedPeer peer;
    peer.Login(kPassword);
    peer.Start();
    {
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        EXPECT_EQ(session.Login(), kTelnetOk);
        EXPECT_TRUE(session.IsOpen());
    }  // the session closes a socket left open when it goes
    // WaitDone is true only once the client has closed, which the end of the scope above does.
    ASSERT_TRUE(peer.WaitDone()) << peer.Failure();
    EXPECT_EQ(peer.Received(), "root\n" + kPassword + "\n");
    // One send per typed byte: "root\n" is 5 and "secret\n" is 7, 12 in all.
    EXPECT_EQ(peer.SendCount(), 12);
}

TEST(TelnetLogin, LoginIncorrectEndsTheLoginInEveryStep)
{
    struct Case {
        const char* step;
        std::function<void(CScriptedPeer&)> script;
        std::string sent;
    };
    // "Login incorrect" ends the login at any stage, even when it is split across two chunks.
    // `sent` shows how far the typing got before it came.
    const Case cases[] = {
        {"before the login prompt was answered", [](CScriptedPeer& p) { p.Send("\r\nLogin incorrect\r\nlogin: "); }, ""},
        {"waiting for the password prompt",
         [](CScriptedPeer& p) { p.Send("login: ").WaitFor("root\n").Send("\r\nLogin incorrect\r\n"); }, "root\n"},
        {"waiting for the banner", [](CScriptedPeer& p) { UpToPassword(p).Send("\r\nLogin incorrect\r\nlogin: "); },
         "root\n" + kPassword + "\n"},
        {"after chunks without the banner",
         [](CScriptedPeer& p) { UpToPassword(p).Send("\r\n").Pause(kApart).Send("\r\nLogin incorrect\r\n"); },
         "root\n" + kPassword + "\n"},
        {"cut between two chunks",
         [](CScriptedPeer& p) { UpToPassword(p).Send("\r\nLogin inc").Pause(kApart).Send("orrect\r\n"); },
         "root\n" + kPassword + "\n"},
    };
    for (const Case& c : cases) {
        CScriptedPeer peer;
        c.script(peer);
        peer.Start();
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        EXPECT_EQ(session.Login(), kTelnetWrongPassword) << c.step;
        EXPECT_FALSE(session.IsOpen()) << c.step;
        EXPECT_TRUE(peer.WaitDone()) << c.step << ": " << peer.Failure();
        EXPECT_EQ(peer.Received(), c.sent) << c.step;
    }
}

TEST(TelnetLogin, AChunkWithBothPromptsOnlyAnswersTheFirst)
{
    // The password must wait for a later "Password:"; here none comes.
    CScriptedPeer peer;
    // Only "root\n" answers this chunk. The script then ends with the peer silent, so the 300 ms
    // receive limit ends the login with kTelnetSocketError.
    peer.Send("login: Password: ").WaitFor("root\n");
    peer.Start();
    CRecordingOperator op;
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    session.SetReceiveLimit(300, "test");
    EXPECT_EQ(session.Login(), kTelnetSocketError);
    EXPECT_EQ(peer.Received(), "root\n");
}

TEST(TelnetLogin, WaitsForTheBannerHoweverManyPiecesComeAndFailsOnlyAfterItsLimit)
{
    struct Case {
        const char* what;
        int motdLines;
        bool banner;
        int result;
    };
    // A prompt without the banner still counts as failure, but only once the 1.5 s limit set below
    // has run out, shown as "1.5 s" in the log.
    const Case cases[] = {
        {"six lines of news before the banner", 6, true, kTelnetOk},
        {"a prompt but never the banner", 1, false, kTelnetFailed},
    };
    for (const Case& c : cases) {
        CScriptedPeer peer;
        UpToPassword(peer);
        for (int i = 0; i < c.motdLines; ++i)
            peer.Send("\r\nmotd line " + std::to_string(i)).Pause(kApart);
        peer.Send(c.banner ? kBanner : "\r\n# ");
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        session.SetReceiveLimit(1500, "test");
        const auto start = Clock::now();
        EXPECT_EQ(session.Login(), c.result) << c.what;
        EXPECT_EQ(session.IsOpen(), c.result == kTelnetOk) << c.what;
        if (!c.banner) {
            EXPECT_GE(MillisecondsSince(start), 1500) << c.what;
            EXPECT_THAT(op.LogLines(), Contains(HasSubstr("shell did not start within 1.5 s"))) << c.what;
        }
    }
}

// A slow receiver sends its dialogue in small pieces: the prompts and the banner are
// found however they were cut.
TEST(TelnetLogin, FindsThePromptsAndTheBannerInPiecesOfAnySize)
{
    // 5 ms between pieces of the prompts and 20 ms between pieces of the banner, so a prompt or
    // the banner can be split over many receives.
    for (const std::size_t piece : {1u, 7u, 16u, 23u}) {
        CScriptedPeer peer;
        peer.SendInPieces("\r\nreceiver login: ", piece, 5).WaitFor("root\n");
        peer.SendInPieces("Password: ", piece, 5).WaitFor(kPassword + "\n").SendInPieces(kBanner, piece, 20);
        peer.Start();
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        EXPECT_EQ(session.Login(), kTelnetOk) << "pieces of " << piece;
        EXPECT_EQ(session.LoginPrompt(), "# ") << "pieces of " << piece;
    }
}

TEST(TelnetLogin, ReplaysNegotiationRepliesOnTheWireInTheirOwnSends)
{
    struct Case {
        const char* received;
        const char* replies;
        int sends;
    };
    // Each negotiation reply goes in its own send, before "root\n", so sends is the reply count
    // plus 5. In the last case, DO 24 gets WILL 24, SEND gets the NVT reply, WILL 1 gets nothing
    // and DO 1 gets WONT 1: 3 sends.
    const Case cases[] = {
        {"IAC DO 31", "IAC WONT 31", 1},
        {"IAC WILL 1", "", 0},
        {"IAC WONT 3", "IAC DONT 3 IAC WONT 3", 2},
        {"IAC SB 24 1 IAC SE", "IAC SB 24 0 \"NVT\" IAC SE", 1},
        {"IAC IAC", "", 0},
        {"IAC DO 24 IAC SB 24 1 IAC SE IAC WILL 1 IAC DO 1", "IAC WILL 24 IAC SB 24 0 \"NVT\" IAC SE IAC WONT 1", 3},
    };
    for (const Case& c : cases) {
        CScriptedPeer peer;
        // The peer closes after "root\n", so the login ends in a socket error; only the bytes on
        // the wire matter here.
        peer.Send(Wire(c.received) + "login: ").WaitFor("root\n").Close();
        peer.Start();
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        EXPECT_EQ(session.Login(), kTelnetSocketError) << c.received;
        ASSERT_TRUE(peer.WaitDone()) << c.received << ": " << peer.Failure();
        EXPECT_EQ(Describe(peer.Received()), Describe(Wire(c.replies) + "root\n")) << c.received;
        EXPECT_EQ(peer.SendCount(), c.sends + 5) << c.received;
    }
}

TEST(TelnetLogin, TheNegotiationStateCarriesOverToTheNextSession)
{
    // One negotiation state for the whole program: a command cut at the end of one
    // session is finished by the first byte of the next.
    CScriptedPeer peer;
    // The first connection ends with IAC DO and no option byte. The second begins with 31, which
    // completes that command, so the second connection starts with IAC WONT 31.
    UpToPassword(peer).Send(kBanner + Wire("IAC DO")).NextConnection().Send(Wire("31") + "login: ").WaitFor("root\n").Close();
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    EXPECT_EQ(session.Login(), kTelnetOk);
    session.Close();
    // A Login after Close connects again and takes the peer's next connection.
    EXPECT_EQ(session.Login(), kTelnetSocketError);
    ASSERT_TRUE(peer.WaitDone()) << peer.Failure();
    EXPECT_EQ(peer.Received(0), "root\n" + kPassword + "\n");
    EXPECT_EQ(Describe(peer.Received(1)), Describe(Wire("IAC WONT 31") + "root\n"));
}

TEST(TelnetLogin, ResolvesHostNamesAndRefusesBadDottedAddresses)
{
    CScriptedPeer peer;
    peer.Login(kPassword);
    peer.Start();
    CTelnetSession byName("localhost", peer.Port(), "root", kPassword);
    EXPECT_EQ(byName.Login(), kTelnetOk);

    ::testing::internal::CaptureStdout();
    // The dotted address has a part over 255. The constructor prints the refusal to stdout, and
    // Login then reports a socket error.
    CTelnetSession badAddress("192.168.1.300", peer.Port(), "root", kPassword);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "invalid host ip given\n");
    EXPECT_EQ(badAddress.Login(), kTelnetSocketError);
}

TEST(TelnetSession, TypesACommandLineOneByteASendWithAPauseAfterEach)
{
    CScriptedPeer peer;
    peer.Login(kPassword).WaitFor("ls\n");
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    ASSERT_EQ(session.Login(), kTelnetOk);
    const auto start = Clock::now();
    session.SendLine("ls");
    // Each of the three bytes of "ls\n" is followed by a typing pause, so SendLine takes at least
    // 60 ms.
    EXPECT_GE(MillisecondsSince(start), 60);
    session.Close();
    ASSERT_TRUE(peer.WaitDone()) << peer.Failure();
    EXPECT_EQ(peer.Received(), "root\n" + kPassword + "\nls\n");
    // 12 sends for the login, then one for each byte of "ls\n".
    EXPECT_EQ(peer.SendCount(), 12 + 3);
}

// 255 is the telnet command byte: typed as data it goes doubled, else the receiver reads
// a command (here DONT 254) and stores a password that is not the one typed.
TEST(TelnetSession, AByte255IsTypedAsIacIacInOneSend)
{
    // The session is given the single 0xff; the peer expects it doubled on the wire. 5 sends for
    // "root\n", then 7 for the 6 password bytes and "\n", with IAC IAC as one of them.
    const std::string password = "ab\xff\xfe" "cd";
    CScriptedPeer peer;
    peer.Login("ab\xff\xff\xfe" "cd");
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", password);
    EXPECT_EQ(session.Login(), kTelnetOk);
    session.Close();
    ASSERT_TRUE(peer.WaitDone()) << peer.Failure();
    EXPECT_EQ(Describe(peer.Received()), Describe("root\n" + Wire("\"ab\" IAC IAC 254 \"cd\"") + "\n"));
    EXPECT_EQ(peer.SendCount(), 5 + 7) << "one send per typed byte, the doubled one included";
}

TEST(TelnetSession, ReceiveNegotiatesEveryByteAndTheLinesHoldOnlyText)
{
    // A zero byte and the telnet commands are no text; IAC IAC is the data byte 255.
    const std::string chunk = "a" + Wire("IAC IAC") + "b\0### DON ###\r\n"s + Wire("IAC DO 31");
    CScriptedPeer peer;
    peer.Login(kPassword).WaitFor("go\n").Send(chunk).WaitFor(Wire("IAC WONT 31"));
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    ASSERT_EQ(session.Login(), kTelnetOk);
    session.SendLine("go");
    std::vector<std::string> lines;
    EXPECT_EQ(session.ReadLines(0, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    }), kTelnetOk);
    EXPECT_EQ(lines, std::vector<std::string>{"a\xff" "b### DON ###"});
    // The marker text sits inside a longer line, so IsMarkerLine does not match it.
    EXPECT_FALSE(CTelnetSession::IsMarkerLine(lines[0], "### DON ###")) << "a marker inside a line is none";
    session.Close();
    EXPECT_TRUE(peer.WaitDone()) << peer.Failure();
}

TEST(TelnetSession, AReceiveTakesAtMost1024Bytes)
{
    const std::string big(1500, 'x');
    CScriptedPeer peer;
    peer.Login(kPassword).WaitFor("go\n").Send(big);
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    ASSERT_EQ(session.Login(), kTelnetOk);
    session.SendLine("go");
    // 1500 bytes sent at once are read as 1024, then the remaining 1500 - 1024 = 476.
    EXPECT_EQ(session.Receive(), 1024);
    EXPECT_EQ(session.Receive(), 476);
}

// The same answer cut at every size: the same lines, the same end at the prompt, and a
// prompt word inside a line ends nothing.
TEST(TelnetSession, TheAnswerToATypedLineReadsTheSameHoweverItIsCut)
{
    const std::string typed = "PS1=MBOOT;cd /tmp;tar cvf backup.tar /var/tuxbox/config/enigma/*";
    const std::string answer = typed + "\r\nvar/tuxbox/config/enigma/MBOOT\r\nthe word MBOOT inside\r\n"
                                       "#done\r\nMBOOT";
    // 4096 sends the answer whole; the other sizes cut the echo, the lines and the prompt at
    // different places.
    for (const std::size_t piece : {1u, 7u, 16u, 23u, 4096u}) {
        CScriptedPeer peer;
        peer.Login(kPassword).WaitFor(typed + "\n").SendInPieces(answer, piece, 2).Pause(kApart).Send("late\r\n");
        peer.Start();
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        ASSERT_EQ(session.Login(), kTelnetOk);
        std::vector<std::string> lines;
        // The callback never asks to stop, so only the unfinished "MBOOT" prompt ends the read.
        // The echo of the typed line is not passed on, a line holding MBOOT is no prompt, and
        // "late", which comes after the pause, is never read.
        EXPECT_EQ(session.RunLine(typed, "MBOOT", 0, [&](std::string_view line) {
            lines.emplace_back(line);
            return false;
        }), kTelnetOk) << "pieces of " << piece;
        EXPECT_EQ(lines, (std::vector<std::string>{"var/tuxbox/config/enigma/MBOOT", "the word MBOOT inside", "#done"}))
            << "pieces of " << piece;
        EXPECT_TRUE(session.TypedLineEchoed());
        session.Close();
    }
}

TEST(TelnetSession, ALineCutBetweenReadsArrivesWholeAndEndsTheReadWhenAsked)
{
    CScriptedPeer peer;
    // The script cuts a line and the marker "### DON ###" between chunks with pauses, so each
    // arrives in two receives and must be joined before the callback sees it.
    peer.Login(kPassword)
        .WaitFor("echo\n")
        .Send("echo\r\n#first half of a li")
        .Pause(kApart)
        .Send("ne\r\n### DO")
        .Pause(kApart)
        .Send("N ###\r\nnever read\r\n");
    peer.Start();
    CRecordingOperator op;
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    ASSERT_EQ(session.Login(), kTelnetOk);
    session.SendLine("echo");
    std::vector<std::string> lines;
    // The callback returns true at the marker, so "never read" is not delivered. LogIfReport logs
    // the two lines beginning with # and not the echo.
    const int result = session.ReadLines(20, [&](std::string_view line) {
        lines.emplace_back(line);
        session.LogIfReport(line);
        return CTelnetSession::IsMarkerLine(line, "### DON ###");
    });
    session.Close();
    EXPECT_EQ(result, kTelnetOk);
    EXPECT_EQ(lines, (std::vector<std::string>{"echo", "#first half of a line", "### DON ###"}));
    EXPECT_EQ(op.LogLines(), (std::vector<std::string>{"#first half of a line", "### DON ###"}));
}

TEST(TelnetWaits, AReceiverThatClosesEndsTheLoginAndTheReceivesAtOnce)
{
    CScriptedPeer peer;
    // The first connection closes after "root\n". The second logs in, waits kApart and closes, so
    // the receives after the login see the end.
    peer.Send("login: ").WaitFor("root\n").Close().NextConnection().Login(kPassword).Pause(kApart).Close();
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    auto start = Clock::now();
    EXPECT_EQ(session.Login(), kTelnetSocketError);
    // A closed connection ends the login at once, well under any receive limit.
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_FALSE(session.IsOpen());

    ASSERT_EQ(session.Login(), kTelnetOk);
    start = Clock::now();
    EXPECT_EQ(session.Receive(), -1);
    EXPECT_EQ(session.ReadLines(20, [](std::string_view) { return false; }), kTelnetSocketError);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(TelnetWaits, ASilentReceiverEndsTheStepAfterItsLimitWhileTheWindowIsPumped)
{
    CScriptedPeer peer;
    // On the first connection the peer goes silent after "root\n" until the client gives up; the
    // second connection then allows a normal login.
    peer.Send("login: ").WaitFor("root\n").WaitClientClose().NextConnection().Login(kPassword);
    peer.Start();
    CRecordingOperator op;
    std::vector<Clock::time_point> pumps;
    op.onPump = [&] { pumps.push_back(Clock::now()); };
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);

    // The wait for the missing chunk runs 600 ms in slices of 50 ms: about 12 pumps.
    // The checks leave room for a loaded machine, yet catch a wait that does not pump.
    session.SetReceiveLimit(600, "flash dump");
    const auto start = Clock::now();
    EXPECT_EQ(session.Login(), kTelnetSocketError);
    const auto end = Clock::now();
    const auto waited = MillisecondsSince(start);
    EXPECT_GE(waited, 600 + 5 * CTelnetSession::kTypingPauseMs);  // typing "root\n", then the limit
    EXPECT_LT(waited, 2000);
    // During Login the message names "login", not the label passed to SetReceiveLimit, and 600 ms
    // is written as "0.6 s".
    EXPECT_THAT(op.LogLines(), Contains("Error: the receiver sent nothing for 0.6 s (login)"));
    // Counts the pumps in the last 600 ms before Login returned, the window of the silent wait.
    const auto duringWait = std::count_if(pumps.begin(), pumps.end(),
                                          [&](Clock::time_point t) { return t > end - std::chrono::milliseconds(600); });
    EXPECT_GE(duringWait, 6);
    EXPECT_LT(pumps.size(), 200u);  // waiting, not spinning
    // No gap between two pumps reaches 400 ms, typing included.
    for (std::size_t i = 1; i < pumps.size(); ++i)
        EXPECT_LT(pumps[i] - pumps[i - 1], std::chrono::milliseconds(400)) << "pump " << i;

    session.SetReceiveLimit(200, "flash dump");
    ASSERT_EQ(session.Login(), kTelnetOk);
    EXPECT_EQ(session.Receive(), -1);
    // After the login the step's own label appears, with 200 ms written as "0.2 s".
    EXPECT_EQ(op.LogLines().back(), "Error: the receiver sent nothing for 0.2 s (flash dump)");
    session.Close();
    // Close puts the receive limit back to the default.
    EXPECT_EQ(session.ReceiveLimit(), CTelnetSession::kDefaultReceiveLimitMs);
}

TEST(TelnetWaits, AReceiverThatNeverStopsTalkingEndsTheStepAtItsOverallLimit)
{
    struct Case {
        const char* what;
        std::string chatter;
        bool afterLogin;
        std::string logLine;
    };
    // Chunks every 50 ms, well within the 300 ms silence limit: only the overall limit
    // ends the step, at twice the silence limit for the login and four times for a step.
    const Case cases[] = {
        {"negotiation without end during the login", "\xff\xfd\x1f", false,
         "Error: the receiver did not finish within 0.6 s (login)"},
        {"output without the marker after the login", "still busy\r\n", true,
         "Error: the receiver did not finish within 1.2 s (flash dump)"},
    };
    for (const Case& c : cases) {
        CScriptedPeer peer;
        if (c.afterLogin)
            peer.Login(kPassword);
        // Chatter runs until the client closes, so WaitDone below passes only if the session
        // closed its socket after the overall limit. With a 300 ms silence limit that limit is 600
        // ms for the login and 1200 ms for ReadLines.
        peer.Chatter(c.chatter, 50);
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        session.SetReceiveLimit(300, "flash dump");
        const auto start = Clock::now();
        if (c.afterLogin) {
            ASSERT_EQ(session.Login(), kTelnetOk) << c.what;
            EXPECT_EQ(session.ReadLines(20, [](std::string_view) { return false; }), kTelnetSocketError) << c.what;
            session.Close();
        } else {
            EXPECT_EQ(session.Login(), kTelnetSocketError) << c.what;
        }
        EXPECT_LT(MillisecondsSince(start), 4000) << c.what;
        EXPECT_THAT(op.LogLines(), Contains(c.logLine)) << c.what;
        EXPECT_TRUE(peer.WaitDone()) << c.what << ": " << peer.Failure();
    }
}

TEST(TelnetWaits, NoReceiverOnThePortEndsTheLoginAtOnce)
{
    // Nothing listens on the port, so the connect fails at once instead of waiting out a limit.
    CTelnetSession session("127.0.0.1", ClosedPort(), "root", kPassword);
    const auto start = Clock::now();
    EXPECT_EQ(session.Login(), kTelnetSocketError);
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(session.IsOpen());
}

TEST(TelnetCredentials, LongerThan49CharactersOrAControlCharacterAreRefusedBeforeAnyTraffic)
{
    // 49 characters is the most a user name or password may hold; 50 is refused.
    const std::string fits(49, 'p');
    const std::string tooLong(50, 'p');
    EXPECT_TRUE(CTelnetSession::FitsCredentialField(fits));
    EXPECT_FALSE(CTelnetSession::FitsCredentialField(tooLong));

    struct Case {
        std::string user, password, message;
        bool withOperator;
    };
    // With an operator the refusal goes to its log; without one it is printed to stdout with a
    // line end. LF and CR count as control characters.
    const Case cases[] = {
        {"root", tooLong, "Error: the password is longer than 49 characters.", true},
        {tooLong, kPassword, "Error: the user name is longer than 49 characters.", true},
        {"root", tooLong, "Error: the password is longer than 49 characters.", false},
        {"root", "dreambox\ntouch /tmp/x",
         "Error: the password holds a control character (such as a line break) and cannot be sent to the receiver.",
         true},
        {"ro\rot", kPassword,
         "Error: the user name holds a control character (such as a line break) and cannot be sent to the receiver.",
         true},
    };
    for (const Case& c : cases) {
        CScriptedPeer peer;
        peer.Login(c.password, c.user);
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), c.user, c.password);
        if (c.withOperator)
            session.SetOperator(&op);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(session.Login(), kTelnetFailed);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (c.withOperator)
            EXPECT_EQ(op.LogLines(), std::vector<std::string>{c.message});
        else
            EXPECT_EQ(printed, c.message + "\n");
        // The refusal comes before any connection, so the peer never sees a client.
        EXPECT_FALSE(peer.WaitConnected(200)) << c.message;
    }

    CScriptedPeer peer;
    // A 49-character password passes the check and logs in normally.
    peer.Login(fits);
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", fits);
    EXPECT_EQ(session.Login(), kTelnetOk);
}
