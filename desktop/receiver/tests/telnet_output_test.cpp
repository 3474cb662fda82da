// Output lines and marker searches across chunk borders.
#include <gtest/gtest.h>

#include "receiver/telnet_output.h"

using namespace boxdeck;

namespace {

struct Feed {
    std::vector<std::string> lines;      // every line handed over
    std::vector<bool> found;             // per chunk: the marker was found
};

Feed FeedChunks(CTelnetOutput& output, const std::vector<std::string>& chunks, std::string_view marker = "")
{
    Feed feed;
    for (const std::string& chunk : chunks) {
        output.NextChunk(chunk.data(), chunk.size());
        feed.found.push_back(output.Contains(chunk.c_str(), marker));
        output.SplitLines(chunk.c_str(), [&](std::string_view line) { feed.lines.emplace_back(line); });
    }
    return feed;
}

using namespace std::string_literals;

struct LinesCase {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string pending;
};

struct MarkerCase {
    const char* what;
    std::vector<std::string> chunks;
    std::string marker;
    std::vector<bool> found;
};

}  // namespace

TEST(TelnetOutput, SplitsLinesAtCarriageReturnsAcrossChunks)
{
    const LinesCase cases[] = {
        {"lines in one chunk", {"#one\r\n>2\r\n"}, {"#one", ">2"}, ""},
        {"a line cut in two arrives whole", {"#first ha", "lf\r\n"}, {"#first half"}, ""},
        {"text after the last return waits", {"a\r\nb"}, {"a"}, "b"},
        {"and is handed over with its return", {"a\r\nb", "c", "d\r\n"}, {"a", "bcd"}, ""},
        {"line feeds alone end nothing", {"a\nb\r"}, {"ab"}, ""},
        {"empty lines are lines", {"a\r\r\n\r\n"}, {"a", "", ""}, ""},
        {"a zero byte ends the chunk", {"ab\0cd\r"s, "e\r"}, {"abe"}, ""},
        {"an empty chunk changes nothing", {"ab", "", "c\r"}, {"abc"}, ""},
    };
    for (const LinesCase& c : cases) {
        CTelnetOutput output;
        EXPECT_EQ(FeedChunks(output, c.chunks).lines, c.lines) << c.what;
        EXPECT_EQ(output.PendingLine(), c.pending) << c.what;
    }
}

TEST(TelnetOutput, CutsOverlongLinesIntoPiecesOf255)
{
    CTelnetOutput output;
    const std::string exact(255, 'x');
    const std::string longer(300, 'y');
    const Feed feed = FeedChunks(output, {exact + "\r\n" + longer.substr(0, 200), longer.substr(200) + "\r\n"});
    EXPECT_EQ(feed.lines, (std::vector<std::string>{exact, longer.substr(0, 255), longer.substr(255)}));
}

TEST(TelnetOutput, FindsAMarkerCutByAChunkBorderOnceAndNeverTwice)
{
    const MarkerCase cases[] = {
        {"whole in one chunk", {"x ### DON ###\r\n"}, "### DON ###", {true}},
        {"cut in two", {"#progress\r\n### DO", "N ###\r\n"}, "### DON ###", {false, true}},
        {"cut in three", {"MB", "O", "OT# "}, "MBOOT", {false, false, true}},
        {"echo then prompt count twice", {"PS1=MBOOT;ls\r\n", "a b\r\nMBOOT# "}, "MBOOT", {true, true}},
        {"a marker wholly before is not found again", {"ls\r\nMBOOT", "# "}, "MBOOT", {true, false}},
        {"nor when it ends the chunk before", {"MBOOT", "MBOO"}, "MBOOT", {true, false}},
        {"a zero byte ends the search", {"ab\0### ERR ###"s}, "### ERR ###", {false}},
        {"text before a zero byte does not run on", {"### E\0x"s, "RR ###"}, "### ERR ###", {false, false}},
        {"text after a zero byte runs on", {"x\0### E"s, "RR ###"}, "### ERR ###", {false, true}},
    };
    for (const MarkerCase& c : cases) {
        CTelnetOutput output;
        EXPECT_EQ(FeedChunks(output, c.chunks, c.marker).found, c.found) << c.what;
    }
}

TEST(TelnetOutput, ResetForgetsTheCarriedLineAndTail)
{
    CTelnetOutput output;
    FeedChunks(output, {"### DO"});
    output.Reset();
    const Feed feed = FeedChunks(output, {"N ###\r\n"}, "### DON ###");
    EXPECT_EQ(feed.found, std::vector<bool>{false});
    EXPECT_EQ(feed.lines, std::vector<std::string>{"N ###"});
}
