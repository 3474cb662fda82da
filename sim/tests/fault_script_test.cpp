/*
 * Tests the fault-script parser on in-memory text and the loader on a missing path: every
 * directive lands in the telnet or ftp section, an empty script leaves the defaults, and each bad
 * line yields an exact message naming that line.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "faults/fault_script.h"

namespace {

// Wraps the text in a stream so the tests need no files.
bool Parse(const std::string& text, boxsim::FaultScript& script, std::string& error)
{
    std::istringstream in(text);
    return boxsim::ParseFaultScript(in, script, error);
}

}  // namespace

// Blank and '#' lines are skipped, surrounding spaces and a CR before the LF are tolerated, and
// drop-on may repeat, each line adding one text.
TEST(FaultScript, ReadsEveryFaultWithCommentsAndBlankLines)
{
    boxsim::FaultScript script;
    std::string error;
    ASSERT_TRUE(Parse("# a receiver on a bad line\n"
                      "\n"
                      "chunk 7\n"
                      "  delay 30  \r\n"
                      "drop-after 1000\n"
                      "drop-on flashtools.bin /tmp/x.img\n"
                      "drop-on ### DON\n"
                      "silent-after-login\n"
                      "ftp-refuse\n"
                      "ftp-break-after 4096\n"
                      "disk-full\n",
                      script, error))
        << error;
    EXPECT_EQ(script.telnet.chunkSize, 7u);
    EXPECT_EQ(script.telnet.delay.count(), 30);
    EXPECT_EQ(script.telnet.dropAfterBytes, 1000u);
    EXPECT_EQ(script.telnet.dropOnTexts,
              (std::vector<std::string>{"flashtools.bin /tmp/x.img", "### DON"}))
        << "the text runs to the end of the line, spaces and '#' included";
    EXPECT_TRUE(script.telnet.silentAfterLogin);
    EXPECT_TRUE(script.ftp.refuseTransfers);
    EXPECT_EQ(script.ftp.breakAfterBytes, 4096u);
    EXPECT_TRUE(script.ftp.diskFull);
}

// The defaults mean off: chunk size 0 and unset optional byte limits.
TEST(FaultScript, EmptyScriptChangesNothing)
{
    boxsim::FaultScript script;
    std::string error;
    ASSERT_TRUE(Parse("# nothing wrong today\n", script, error));
    EXPECT_EQ(script.telnet.chunkSize, 0u);
    EXPECT_FALSE(script.telnet.dropAfterBytes);
    EXPECT_FALSE(script.telnet.silentAfterLogin);
    EXPECT_FALSE(script.ftp.refuseTransfers);
    EXPECT_FALSE(script.ftp.breakAfterBytes);
}

// Line numbers count from 1 and include comment lines, as the second case shows. An argument is
// the rest of the line, so "1 2" is a single invalid number, and "-5" is not a whole number.
TEST(FaultScript, RefusesWhatItCannotMeanAndNamesTheLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"chunky 3\n", "line 1: unknown fault 'chunky'"},
        {"# ok\nchunk\n", "line 2: chunk needs a whole number, got ''"},
        {"chunk 0\n", "line 1: chunk needs at least 1 byte"},
        {"delay -5\n", "line 1: delay needs a whole number, got '-5'"},
        {"drop-after 10k\n", "line 1: drop-after needs a whole number, got '10k'"},
        {"drop-on\n", "line 1: drop-on needs the text to wait for"},
        {"disk-full now\n", "line 1: disk-full takes no argument"},
        {"ftp-break-after 1 2\n", "line 1: ftp-break-after needs a whole number, got '1 2'"},
    };
    for (const auto& c : cases) {
        boxsim::FaultScript script;
        std::string error;
        EXPECT_FALSE(Parse(c.text, script, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The error text must contain the path that could not be read.
TEST(FaultScript, MissingFileIsAnError)
{
    boxsim::FaultScript script;
    std::string error;
    EXPECT_FALSE(boxsim::LoadFaultScript("/nonexistent/faults", script, error));
    EXPECT_NE(error.find("/nonexistent/faults"), std::string::npos);
}
