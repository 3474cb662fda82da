// When a typed line counts as taken by the shell: its whole echo, the line end, and more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/line_echo.h"

using namespace boxdeck;

namespace {

// 84 characters, long enough that the wrap case has text after the break at 78.
const std::string kLine = "(cd tmp;cp /bin/flashtools.bin .;/tmp/flashtools.bin AutoUpdate.img;/sbin/halt -d0)&";

// Chunks are fed in order. echoed means the whole line came back. taken also needs the line end
// and then output that is not blank.
struct EchoCase {
    const char* what;
    std::vector<std::string> chunks;
    bool echoed;
    bool taken;
};

}  // namespace

TEST(LineEcho, TheWholeEchoThenTheLineEndThenMoreOutputProveTheLineWasTaken)
{
    const std::string head = kLine.substr(0, 40);
    const std::string tail = kLine.substr(40);
    // Escape sequences, earlier prompt bytes, and a telnet IAC WILL (0xff 0xfb 0x01) inside the
    // echo are skipped. "\r\r\n" inside the echo is a wrap, not the line end. A single wrong
    // character means the line was not echoed.
    const EchoCase cases[] = {
        {"echo, line end, prompt in one chunk", {kLine + "\r\n# "}, true, true},
        {"echo in two pieces, then the prompt", {head, tail, "\r\n# "}, true, true},
        {"the job's own output instead of a prompt", {kLine + "\r\n", "flashtools.bin: writing"}, true, true},
        {"an earlier prompt and stray bytes before the echo", {"# \x1b[6n(cd", kLine + "\r\n# "}, true, true},
        // the line editor breaks the echo at the terminal's width, and queries the cursor
        {"echo wrapped by the line editor", {kLine.substr(0, 78) + "\r\r\n" + kLine.substr(78) + "\r\n# \x1b[6n"},
         true, true},
        {"a telnet command between the echo's bytes", {head + "\xff\xfb\x01" + tail + "\r\n# "}, true, true},
        {"the first half of the echo only", {head}, false, false},
        {"the whole echo without its line end", {kLine}, true, false},
        {"the whole echo and a wrap, nothing after", {kLine + "\r\r\n"}, true, false},
        {"the line end but only blanks after it", {kLine + "\r\n  \r\n"}, true, false},
        {"a mistyped echo", {kLine.substr(0, 20) + "X" + kLine.substr(21) + "\r\n# "}, false, false},
    };
    for (const EchoCase& c : cases) {
        // A new CLineEcho for each case, since Feed builds up state across calls.
        CLineEcho echo(kLine);
        for (const std::string& chunk : c.chunks)
            echo.Feed(chunk);
        EXPECT_EQ(echo.Echoed(), c.echoed) << c.what;
        EXPECT_EQ(echo.Taken(), c.taken) << c.what;
    }
}
