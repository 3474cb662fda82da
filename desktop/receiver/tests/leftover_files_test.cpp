// Removing our files from a receiver: what is typed, and what the log says when the
// removal worked, left something, or could not run at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "receiver/leftover_files.h"
#include "scripted_peer.h"

using namespace boxdeck;
using boxdeck::testing::CScriptedPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kPassword = "secret";
// The exact line the session must type. It sets PS1 to MBOOT so the prompt can be recognised,
// removes the files, then prints ">left path" for each that still exists. An unmatched glob stays
// literal, so [ -e ] fails on it.
const std::string kLine =
    "PS1=MBOOT;rm -f /tmp/.checkmodel /tmp/flash*;for f in /tmp/.checkmodel /tmp/flash*;do [ -e $f ]&&echo \">left $f\";done";

// result is 0 when all files are gone, -1 when something is left and -2 when there is no answer.
struct Case {
    const char* what;
    std::string answer;   // after the typed line; empty: the receiver hangs up at once
    int result;
    std::string logLine;
};

}  // namespace

TEST(RemoveReceiverFiles, SaysWhatWasRemovedWhatIsLeftAndWhatCouldNotRun)
{
    const Case cases[] = {
        {"all gone", kLine + "\r\nMBOOT", 0, "# Removed from the receiver: /tmp/.checkmodel /tmp/flash*"},
        {"one left", kLine + "\r\n>left /tmp/.checkmodel\r\nMBOOT", -1,
         "Error: could not remove /tmp/.checkmodel /tmp/flash* from the receiver 127.0.0.1 (/tmp/.checkmodel still there)"},
        {"the receiver hangs up", "", -2,
         "Error: could not remove /tmp/.checkmodel /tmp/flash* from the receiver 127.0.0.1 (no connection, or the "
         "receiver did not answer)"},
    };
    for (const Case& c : cases) {
        // Each case gets its own peer, which logs in, waits for exactly kLine plus a newline, then
        // either replies or hangs up.
        CScriptedPeer peer;
        peer.Login(kPassword).WaitFor(kLine + "\n");
        if (c.answer.empty())
            peer.Close();
        else
            peer.Send(c.answer);
        peer.Start();
        CRecordingOperator op;
        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        session.SetOperator(&op);
        EXPECT_EQ(RemoveReceiverFiles(session, {"/tmp/.checkmodel", "/tmp/flash*"}), c.result) << c.what;
        EXPECT_EQ(op.LogLines().back(), c.logLine) << c.what;
        // The session is closed after every outcome.
        EXPECT_FALSE(session.IsOpen()) << c.what;
    }
}

TEST(RemoveReceiverFiles, NoLoginIsSaidAndPathsNotOursAreNeverTyped)
{
    CRecordingOperator op;
    // No login succeeds on loopback port 1, so the result is -2 and the log still names the paths.
    CTelnetSession nobody("127.0.0.1", 1, "root", kPassword);
    nobody.SetOperator(&op);
    EXPECT_EQ(RemoveReceiverFiles(nobody, {"/tmp/AutoUpdate.img"}), -2);
    EXPECT_THAT(op.LogLines().back(), HasSubstr("could not remove /tmp/AutoUpdate.img from the receiver 127.0.0.1"));

    CScriptedPeer peer;
    peer.Login(kPassword);
    peer.Start();
    CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
    session.SetOperator(&op);
    // A ';', a relative path, "..", the root alone or an empty list each give -1. WaitConnected
    // staying false shows they are turned down before the session connects.
    for (const std::vector<std::string>& paths : std::vector<std::vector<std::string>>{
             {"/tmp/a;reboot"}, {"tmp/relative"}, {"/tmp/../etc/passwd"}, {"/"}, {}})
        EXPECT_EQ(RemoveReceiverFiles(session, paths), -1);
    EXPECT_FALSE(peer.WaitConnected());
}
