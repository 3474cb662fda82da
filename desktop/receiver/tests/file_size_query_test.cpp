// The file-size query against a scripted receiver: the listing line's fifth field, the
// missing file, the listing that did not arrive whole, the kind that has no command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "receiver/telnet_session.h"
#include "scripted_peer.h"

using namespace boxdeck;
using boxdeck::testing::CScriptedPeer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Each case scripts a peer that logs in, waits for the exact command line the kind should produce,
// sends its answer chunk by chunk and may hang up; a fresh session then runs QueryFileSize with
// the pattern "one" and the test checks the result, the size, the operator's log and that the
// script closed its socket.
const std::string kPassword = "secret";

struct SizeCase {
    const char* name;
    int kind;
    std::string typed;                      // the command line the receiver waits for
    std::vector<std::string> chunks;        // its answer, chunk by chunk
    int result;
    std::int32_t size;                      // 77: left as it was
    std::vector<std::string> log;
    bool hangUp = false;                    // the receiver closes after its answer
};

TEST(QueryFileSize, ReadsTheFifthFieldOfTheListingLineWithTheOwner)
{
    const std::string listing = "-rw-r--r--    1 root     root       8393363 Dec 12 22:59 /tmp/flashall.dmp\r\n";
    // Kinds used here per the header: 0 the HDD backup pattern, 3 the update image, 4 the var
    // archive, 5 the combined file; the second case sends no prompt, so its 0 result means the
    // read ends at the root-owned listing line itself.
    const SizeCase cases[] = {
        {"listing after the echo", 5, "ls -l /tmp/flashall.dmp\n",
         {"ls -l /tmp/flashall.dmp\r\n", listing + "/ # "}, 0, 8393363, {"### filesize = 8393363"}},
        {"echo and listing in one chunk, pattern kind", 0, "ls -l /hdd/mboot/tmp/ | grep one\n",
         {"ls -l /hdd/mboot/tmp/ | grep one\r\n-rw-r--r-- 1 root root 1234 Dec 1 10:00 mBoot_one.backup\r\n"}, 0,
         1234, {"### filesize = 1234"}},
        {"missing file", 3, "ls -l /tmp/flashdmp.img\n",
         {"ls -l /tmp/flashdmp.img\r\nls: /tmp/flashdmp.img: No such file or directory\r\n/ # "}, -1, 77, {}},
        {"listing line cut before its end, then the receiver hangs up", 4, "ls -l /tmp/flashvar.tar.gz\n",
         {"ls -l /tmp/flashvar.tar.gz\r\n-rw-r--r--    1 root     root    "}, -2, 77, {}, true},
        {"the prompt without a listing line", 4, "ls -l /tmp/flashvar.tar.gz\n",
         {"ls -l /tmp/flashvar.tar.gz\r\n", "# "}, 0, 77, {}},
        {"the listing in pieces", 3, "ls -l /tmp/flashdmp.img\n",
         {"ls -l /tmp/flashdmp.img\r\n-rw-r--r--    1 ro", "ot     root       83", "93363 Dec 12 /tmp/flashdmp.img\r\n# "},
         0, 8393363, {"### filesize = 8393363"}},
    };
    for (const SizeCase& c : cases) {
        CScriptedPeer peer;
        // The peer answers only once the whole command line, line feed included, has arrived.
        peer.Login(kPassword).WaitFor(c.typed);
        for (const std::string& chunk : c.chunks)
            peer.Send(chunk).Pause(150);
        if (c.hangUp)
            peer.Close();
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        std::int32_t size = 77;
        // The pattern only enters the command for kinds 0..2; kinds 3..5 list fixed paths.
        EXPECT_EQ(session.QueryFileSize(c.kind, "one", size), c.result) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(op.LogLines(), c.log) << c.name;
        // Closed on every outcome, the hang-up's -2 included.
        EXPECT_FALSE(session.IsOpen()) << c.name;
    }
}

TEST(QueryFileSize, AKindWithoutACommandSendsNothingAfterTheLogin)
{
    CScriptedPeer peer;
    // After the login the peer only waits for the client to close, so any typed line would stay
    // unanswered.
    peer.Login(kPassword).WaitClientClose();
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    std::int32_t size = 0;
    // Kind 6 lies past the six kinds 0..5 that have a command.
    EXPECT_EQ(session.QueryFileSize(6, "x", size), -1);
    peer.WaitDone();
    // Received() holds all bytes the client sent; no "ls" among them shows nothing was typed.
    EXPECT_THAT(peer.Received(), Not(HasSubstr("ls")));
}

TEST(QueryFileSizeByPath, ListsThePathItIsGiven)
{
    CScriptedPeer peer;
    peer.Login(kPassword)
        .WaitFor("ls -l /tmp/backup.tar\n")
        .Send("ls -l /tmp/backup.tar\r\n-rw-r--r--    1 root     root         20480 Dec 12 23:00 /tmp/backup.tar\r\n# ");
    peer.Start();
    CRecordingOperator op;
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    std::int32_t size = 0;
    // The path is typed as given, with no pattern or kind.
    EXPECT_EQ(session.QueryFileSizeByPath("/tmp/backup.tar", size), 0);
    EXPECT_EQ(size, 20480);
    EXPECT_EQ(op.LogLines(), std::vector<std::string>{"### filesize = 20480"});
}

}  // namespace
