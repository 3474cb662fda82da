// The shell's output as lines and an unfinished last line, however the bytes are cut.
#include <gtest/gtest.h>

#include "receiver/telnet_output.h"
#include "telnet_wire.h"

using namespace boxdeck;
using boxdeck::testing::Wire;

namespace {

using namespace std::string_literals;

// Collects what one CTelnetOutput gave up: the whole lines in the order TakeLine returned them,
// and the unfinished line once every byte is in.
struct Read {
    std::vector<std::string> lines;   // every whole line taken, echo lines marked "echo: "
    std::string unfinished;
};

// Feeds `bytes` in slices of `piece` bytes and drains every line after each slice, so a line is
// taken as soon as its end arrives. The last slice may be shorter: 10 bytes in pieces of 7 go as
// 7, then 3. A piece of 1u << 20 feeds any transcript here in one call. `piece` must be at least
// 1, since `at += piece` is the loop's only step.
Read FeedPieces(CTelnetOutput& output, const std::string& bytes, std::size_t piece)
{
    Read read;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        output.Feed(std::string_view(bytes).substr(at, piece));
        while (auto line = output.TakeLine())
            read.lines.push_back((line->echo ? "echo: " : "") + line->text);
    }
    read.unfinished = std::string(output.UnfinishedLine());
    return read;
}

// The pieces a transcript is cut into in the tests: one byte, odd sizes, whole.
const std::size_t kPieceSizes[] = {1, 7, 16, 23, 1u << 20};

}  // namespace

TEST(TelnetOutput, LinesAndTheUnfinishedLineDoNotDependOnHowTheBytesWereCut)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
        std::string unfinished;
    };
    // Each case is fed at every size in kPieceSizes, so a CR LF, a telnet command or an escape
    // sequence cut across two Feed calls must give the same result as when it arrives whole. Each
    // CR ends a line and LF is dropped: "a\r\r\n\r\n" gives "a", then "" for each CR LF.
    const Case cases[] = {
        {"lines, then a prompt", "#one\r\n>2\r\nMBOOT", {"#one", ">2"}, "MBOOT"},
        {"line feeds alone end nothing", "a\nb\r", {"ab"}, ""},
        {"empty lines are lines", "a\r\r\n\r\n", {"a", "", ""}, ""},
        {"zero bytes are no text", "ab\0cd\r\0\n"s, {"abcd"}, ""},
        {"telnet commands are no text", "a" + Wire("IAC DO 31") + "b" + Wire("IAC IAC") + "\r\n", {"ab\xff"}, ""},
        {"a subnegotiation is no text", Wire("IAC SB 24 1 IAC SE") + "login: ", {}, "login: "},
        {"terminal queries are no text", "x\r\nMBOOT\x1b[6n", {"x"}, "MBOOT"},
    };
    for (const Case& c : cases)
        for (const std::size_t piece : kPieceSizes) {
            // A fresh output for each size, so no state carries from one cut to the next.
            CTelnetOutput output;
            const Read read = FeedPieces(output, c.bytes, piece);
            EXPECT_EQ(read.lines, c.lines) << c.what << ", pieces of " << piece;
            EXPECT_EQ(read.unfinished, c.unfinished) << c.what << ", pieces of " << piece;
        }
}

TEST(TelnetOutput, CutsOverlongLinesIntoPieces)
{
    CTelnetOutput output;
    // A line of exactly kMaxLine characters stays one line. One 10 characters longer comes out as
    // kMaxLine characters, then a line of the 10 left over.
    const std::string exact(CTelnetOutput::kMaxLine, 'x');
    const std::string longer(CTelnetOutput::kMaxLine + 10, 'y');
    const Read read = FeedPieces(output, exact + "\r\n" + longer + "\r\n", 1000);
    EXPECT_EQ(read.lines, (std::vector<std::string>{exact, longer.substr(0, CTelnetOutput::kMaxLine), "yyyyyyyyyy"}));
}

TEST(TelnetOutput, MarksTheEchoOfATypedLineEvenWhenTheEditorWrapsIt)
{
    const std::string typed = "PS1=MBOOT;cd /tmp;tar cvf backup.tar /var/tuxbox/config/enigma/services*";
    // The wrap adds "\r\r\n" after 60 characters. The first CR ends the first echo line and the CR
    // LF gives an empty echo line. The "# " left unfinished before ExpectEcho begins the first
    // echo line, and "stale line" is not among the lines taken afterwards.
    const std::string wrapped = typed.substr(0, 60) + "\r\r\n" + typed.substr(60);
    for (const std::size_t piece : kPieceSizes) {
        CTelnetOutput output;
        output.Feed("stale line\r\n# ");
        output.ExpectEcho(typed);
        const Read read = FeedPieces(output, wrapped + "\r\nvar/MBOOT.txt\r\nMBOOT", piece);
        EXPECT_EQ(read.lines, (std::vector<std::string>{"echo: # " + typed.substr(0, 60), "echo: ",
                                                        "echo: " + typed.substr(60), "var/MBOOT.txt"}))
            << "pieces of " << piece;
        EXPECT_EQ(read.unfinished, "MBOOT");
        ASSERT_NE(output.Echo(), nullptr);
        // The "\r\n" after the wrapped text has ended the echo; "var/MBOOT.txt" after it is not
        // marked.
        EXPECT_TRUE(output.Echo()->LineEnded());
    }
}

TEST(TelnetOutput, HoldsFindsTextSinceTheMarkWhereverItWasCut)
{
    const std::string banner = "\r\nBuilt-in shell (ash)\r\nEnter 'help' for a list of built-in commands.\r\n\r\n# ";
    for (const std::size_t piece : kPieceSizes) {
        CTelnetOutput output;
        output.Feed("login: ");
        // Holds searches only text fed after Mark, so "login: " fed before it is not found.
        output.Mark();
        EXPECT_FALSE(output.Holds("login:")) << "what came before the mark is answered";
        FeedPieces(output, "Password: " + banner, piece);
        EXPECT_TRUE(output.Holds("Password:")) << piece;
        EXPECT_TRUE(output.Holds("Enter 'help' for a list of built-in commands.")) << piece;
    }
}
