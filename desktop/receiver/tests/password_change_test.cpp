// The receiver's passwd over telnet against a scripted receiver: only passwd's own word
// that the password changed counts, however late it comes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "receiver/telnet_session.h"
#include "scripted_peer.h"

using namespace boxdeck;
using boxdeck::testing::CScriptedPeer;
using ::testing::Contains;

namespace {

const std::string kPassword = "secret";

// result is 0 when passwd says it changed the password, -1 when the prompt returns without that,
// and -2 when the receiver hangs up first.
struct VerdictCase {
    const char* what;
    std::vector<std::string> afterSecond;   // pieces, 200 ms apart, after the second answer
    bool hangUp;                             // the receiver closes after them
    int result;
};

}  // namespace

TEST(ChangePassword, OnlyPasswdsOwnWordThatItChangedThePasswordCounts)
{
    // The first case splits the verdict inside "root" and spreads it over three pieces, 600 ms in
    // all, so the word has to be put together across reads.
    const VerdictCase cases[] = {
        {"a slow verdict in pieces, then the prompt",
         {"\r\n", "passwd: password for r", "oot changed by root\r\n# "}, false, 0},
        {"refused", {"\r\nPasswords don't match\r\npasswd: password for root is unchanged\r\n# "}, false, -1},
        {"the prompt without a verdict", {"\r\n# "}, false, -1},
        {"the receiver hangs up while passwd still works", {"\r\n"}, true, -2},
    };
    for (const VerdictCase& c : cases) {
        CScriptedPeer peer;
        // The script expects the client to send each line with "\n" only, and it sends the first
        // prompt in two parts, 100 ms apart.
        peer.Login(kPassword)
            .WaitFor("passwd\n")
            .Send("passwd\r\nEnter new ")
            .Pause(100)
            .Send("password: ")
            .WaitFor("new1\n")
            .Send("\r\nRe-enter new password: ")
            .WaitFor("new1\n");
        // Every piece, including the first, comes 200 ms after the step before it.
        for (const std::string& piece : c.afterSecond)
            peer.Pause(200).Send(piece);
        if (c.hangUp)
            peer.Close();
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        EXPECT_EQ(session.ChangePassword("new1"), c.result) << c.what;
        // The session is closed again after every case, whatever the verdict was.
        EXPECT_FALSE(session.IsOpen()) << c.what;
        if (c.result == -1) {
            EXPECT_THAT(op.LogLines(), Contains("Error: the receiver's passwd did not change the password.")) << c.what;
        }
        // WaitDone is true only if the script ran to its end with no failed step. Failure() gives
        // the first reason it did not.
        EXPECT_TRUE(peer.WaitDone()) << c.what << ": " << peer.Failure();
        // The client sent exactly the user, the password, the command and the new password twice,
        // and nothing more.
        EXPECT_EQ(peer.Received(), "root\n" + kPassword + "\npasswd\nnew1\nnew1\n") << c.what;
    }
}
