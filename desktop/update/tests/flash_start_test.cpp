// The flash start against a scripted receiver: it counts as started only when the shell
// has taken the whole start line, however the echo is cut.
#include <gtest/gtest.h>

#include <string>

#include "receiver/telnet_session.h"
#include "scripted_peer.h"
#include "update/model_check.h"

using namespace boxdeck;
using boxdeck::testing::CScriptedPeer;

namespace {

const std::string kPassword = "secret";
const std::string kStop = "rm /tmp/.enigma; touch /var/etc/.dont_restart_enigma;killall enigma";

enum class Ending { Prompt, HangUp };

struct StartCase {
    const char* what;
    std::size_t firstPiece;   // bytes of the start line's echo in the first piece
    int pauseMs;              // before the rest of the echo
    bool restOfEcho;          // whether the rest of the echo comes at all
    Ending ending;
    int expected;
};

}  // namespace

TEST(FlashStart, CountsOnlyWhenTheShellHasTakenTheWholeLine)
{
    const std::string start = FlashStartCommand(UpdateOption::UpdateOnly, "PRA410");
    const StartCase cases[] = {
        // the first piece is shorter than what used to be taken as the echo
        {"echo in two pieces 300 ms apart, then the prompt", 10, 300, true, Ending::Prompt, 0},
        {"echo in one piece, then the prompt", start.size(), 0, true, Ending::Prompt, 0},
        // the first piece holds the flash command's start: still no proof
        {"part of the echo, then the receiver hangs up", 40, 0, false, Ending::HangUp, -1},
        {"the whole echo, then the receiver hangs up", start.size(), 0, true, Ending::HangUp, -1},
    };
    for (const StartCase& c : cases) {
        CScriptedPeer peer;
        peer.Login(kPassword).WaitFor(kStop + "\n").Send(kStop + "\r\n# ").WaitFor(start + "\n");
        peer.Send(start.substr(0, c.firstPiece)).Pause(c.pauseMs);
        if (c.restOfEcho && c.firstPiece < start.size())
            peer.Send(start.substr(c.firstPiece));
        if (c.ending == Ending::Prompt)
            peer.Send("\r\n# ");
        else
            peer.Close();
        peer.Start();

        CTelnetSession session(peer.Host(), peer.Port(), "root", kPassword);
        bool guiStopTyped = false;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(session.StartFlashUpdate(UpdateOption::UpdateOnly, "PRA410", &guiStopTyped), c.expected) << c.what;
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(guiStopTyped) << c.what;
        EXPECT_TRUE(peer.WaitDone()) << c.what << ": " << peer.Failure();
        EXPECT_NE(peer.Received().find(kStop + "\n" + start + "\n"), std::string::npos) << "typed as it is";
        EXPECT_FALSE(session.IsOpen());
    }
}
