// The terminal operator in-process: which stream each kind of text goes to, and the
// progress lines of a piped run.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <string>

#include "cli/terminal_operator.h"

namespace boxdeck {
namespace {

// A stream in memory that is no terminal.
class CCapture {
public:
    // tmpfile gives a real FILE* that is not a terminal, and the file goes away when it is closed.
    CCapture() : m_file(std::tmpfile()) {}
    ~CCapture() { std::fclose(m_file); }
    // A copy would fclose the same FILE twice.
    CCapture(const CCapture&) = delete;
    CCapture& operator=(const CCapture&) = delete;
    std::FILE* File() { return m_file; }
    std::string Text()
    {
        // Flushes, then rewinds, so everything written so far is read from the start.
        std::fflush(m_file);
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* m_file;
};

class TerminalOperatorTest : public ::testing::Test {
protected:
    int NoTerminal() { return m_null; }
    void TearDown() override { ::close(m_null); }
    CCapture out, err;

private:
    // A read-only /dev/null descriptor is what the operator is given as its input, so it never
    // counts as a terminal; TearDown closes it.
    int m_null = ::open("/dev/null", O_RDONLY);
};

TEST_F(TerminalOperatorTest, TheLogOnStandardOutputBoxesAndRefusedQuestionsOnStandardError)
{
    // Expected here: log lines go to standard output, and "Error: " is added only when the text
    // lacks it. A question with no terminal and no --yes is answered no on standard error.
    CTerminalOperator op(out.File(), err.File(), false, NoTerminal());
    op.AppendLog("# a log line");
    op.Error("file open error");
    op.Error("Error: says its caption itself");
    EXPECT_FALSE(op.AskYesNo("Format?", "Selected"));
    EXPECT_EQ(out.Text(), "# a log line\n");
    EXPECT_EQ(err.Text(), "Error: file open error\n"
                          "Error: says its caption itself\n"
                          "Question: Format? -> no: there is no terminal to answer on; give --yes to answer yes\n");
}

TEST_F(TerminalOperatorTest, YesUpFrontIsKeptInTheLog)
{
    // With --yes the question and its answer go to standard output, keeping the newline inside the
    // question.
    CTerminalOperator op(out.File(), err.File(), true, NoTerminal());
    EXPECT_TRUE(op.AskYesNoDefaultNo("Go on\nwithout the check?", "Info"));
    EXPECT_EQ(out.Text(), "Question: Go on\nwithout the check? -> yes (--yes)\n");
    EXPECT_EQ(err.Text(), "");
}

// Log lines between two reports of the same tenth used to print that tenth again.
TEST_F(TerminalOperatorTest, PipedProgressShowsEachTenthOncePerTransfer)
{
    CTerminalOperator op(out.File(), err.File(), false, NoTerminal());
    op.SetTransferTotal(100);
    // With a total of 100, the reports 31, 33 and 35 fall in the 30% tenth and print once; 71 and
    // 72 print 70% once.
    for (const char* done : {"0", "31", "33", "35", "71", "72", "100"}) {
        op.UpdateProgress(done);
        op.AppendLog(std::string("found ") + done);   // a scan logs between its reports
    }
    // After the reset a new transfer prints 0% again, and 5 of 10 gives 50%.
    op.ResetProgress();
    op.SetTransferTotal(10);
    op.UpdateProgress("5");
    EXPECT_EQ(err.Text(), "progress 0%\nprogress 30%\nprogress 70%\nprogress 100%\n"
                          "progress 0%\nprogress 50%\n");
}

TEST(YesAnswer, OnlyYOrYes)
{
    // The expected answers show surrounding spaces and a CR being trimmed and case being ignored;
    // "yess" and "y y" still count as no.
    for (const char* yes : {"y", "Y", "yes", " YES ", "Yes\r"})
        EXPECT_TRUE(IsYesAnswer(yes)) << yes;
    for (const char* no : {"", "n", "no", "yess", "sure", "y y"})
        EXPECT_FALSE(IsYesAnswer(no)) << no;
}

}  // namespace
}  // namespace boxdeck
