/*
 * Tests the COperator model through CRecordingOperator: log selection and clearing, escaping on
 * every append path, stamped status lines, progress arithmetic and its zero-total guard, the
 * serial end hook and flag. It also tests PumpingSleep and the address helpers reached through
 * app/desk_state.h. Tests set fixedTime or the transfer total first so the expected values are
 * exact.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "app/desk_state.h"
#include "app/recording_operator.h"

using namespace boxdeck;

TEST(Log, AppendSelectsTheNewestLineAndClearEmpties)
{
    CRecordingOperator op;
    op.AppendLog("one");
    op.AppendLog("two");
    op.AppendLogUnselected("three (unselected)");
    // The unselected append leaves the selection on "two", index 1, though there are now three
    // lines.
    EXPECT_EQ(op.SelectedLogLine(), 1);
    op.AppendLog("four");
    EXPECT_EQ(op.SelectedLogLine(), 3);
    op.ClearLog();
    EXPECT_TRUE(op.LogLines().empty());
    EXPECT_EQ(op.SelectedLogLine(), -1);
}

// A line from the receiver or a file never reaches the log with its control bytes live.
TEST(Log, ControlBytesAreShownEscapedOnEveryAppend)
{
    CRecordingOperator op;
    std::tm t{};
    op.fixedTime = t;
    op.AppendLog("name\x1b[2J\x07");
    op.AppendLogUnselected("one\r\ntwo");
    op.AppendLogStamped("E\x1b");
    // A zeroed tm gives the stamp [00:00.00]; the escaped ESC stays in front of it.
    EXPECT_EQ(op.LogLines(), (std::vector<std::string>{"name\\x1b[2J\\x07", "one\\x0d\\x0atwo", "E\\x1b [00:00.00]"}));
}

TEST(Log, StampedLineCarriesHoursMinutesFullStopSeconds)
{
    CRecordingOperator op;
    std::tm t{};
    t.tm_hour = 14; t.tm_min = 5; t.tm_sec = 9;
    op.fixedTime = t;
    // Kind 0 gets "N: ", kind 1 "E: ", and the other kinds tried here, 2 and 77, get "U: ", each
    // followed by the stamp.
    op.TransferStatus("Start", kStatusNote);
    op.TransferStatus("broken", kStatusError);
    op.TransferStatus("odd", 2);
    op.TransferStatus("odder", 77);
    EXPECT_EQ(op.LogLines(), (std::vector<std::string>{"N: Start [14:05.09]", "E: broken [14:05.09]",
                                                       "U: odd [14:05.09]", "U: odder [14:05.09]"}));
    // Status lines select themselves, so the fourth line, index 3, is the selected one.
    EXPECT_EQ(op.SelectedLogLine(), 3);
    // every status message refreshes the controls from the fields
    EXPECT_EQ(op.exchanges, (std::vector<bool>{false, false, false, false}));
}

TEST(Progress, PositionIsDoneOverTotalTruncatedAndMayPassHundred)
{
    struct Case { std::int32_t total; const char* done; int position; };
    // Position is done * 100 / total, truncated: 999 of 1000 gives 99, 1 of 3 gives 33, 1500 of
    // 1000 gives 150, and "12abc" counts only its leading digits, so 12 of 1000 gives 1.
    const Case cases[] = {
        {1000, "250", 25}, {1000, "999", 99}, {1000, "1000", 100}, {1000, "1500", 150},
        {8192, "8192", 100}, {3, "1", 33}, {1000, "0", 0}, {1000, "12abc", 1},
    };
    for (const Case& c : cases) {
        CRecordingOperator op;
        op.SetTransferTotal(c.total);
        const int pumpsBefore = op.pumpCount;
        op.UpdateProgress(c.done);
        EXPECT_EQ(op.ProgressPosition(), c.position) << c.done << " of " << c.total;
        // Every call pumps, whatever position results.
        EXPECT_GT(op.pumpCount, pumpsBefore) << "progress keeps the window alive";
    }
}

TEST(Progress, NothingMovesWhileTheTotalIsZero)
{
    CRecordingOperator op;
    op.UpdateProgress("500");
    // Kind 3 passes its text as the done amount; with no kind 4 total yet it changes nothing and
    // calls no progress hook.
    op.TransferStatus("500", kStatusProgress);   // kind 3 before any kind 4
    EXPECT_EQ(op.ProgressPosition(), 0);
    EXPECT_TRUE(op.progressPositions.empty());

    op.TransferStatus("2000", kStatusTotal);
    EXPECT_EQ(op.TransferTotal(), 2000);
    op.TransferStatus("500", kStatusProgress);
    // 500 of 2000 gives 500 * 100 / 2000 = 25.
    EXPECT_EQ(op.ProgressPosition(), 25);

    op.ResetProgress();
    EXPECT_EQ(op.ProgressPosition(), 0);
    EXPECT_EQ(op.TransferTotal(), 0);
}

TEST(SerialMessages, EndRunsTheDeskHookAndOnlyParameterOneClearsTheFlag)
{
    CRecordingOperator op;
    int ended = 0;
    op.onSerialTransferEnd = [&] { ++ended; };
    // Kind 5 only runs the hook; it writes no log line.
    op.TransferStatus("", kStatusEnd);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(op.LogLines().empty());

    volatile int flag = 1;
    // Only wparam 1 clears the flag; 0 and 2 leave it at 1.
    op.TransferEnd(0, flag);
    op.TransferEnd(2, flag);
    EXPECT_EQ(flag, 1);
    op.TransferEnd(1, flag);
    EXPECT_EQ(flag, 0);
}

TEST(PumpingSleep, WaitsTheWholeTimeAndPumpsAtLeastEveryFiftyMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    CRecordingOperator op;
    auto last = Clock::now();
    Clock::duration longestGap{};
    op.onPump = [&] {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
    };
    const auto start = Clock::now();
    PumpingSleep(op, 230);
    const auto elapsed = Clock::now() - start;
    // 230 ms in slices of at most 50 ms needs at least five pumps.
    EXPECT_GE(elapsed, std::chrono::milliseconds(230));
    EXPECT_GE(op.pumpCount, 5);
    // generous bound: the machine is shared, the slice itself is 50 ms
    EXPECT_LT(longestGap, std::chrono::milliseconds(150));
}

TEST(Address, FormatAndNext)
{
    EXPECT_EQ(FormatAddress({192, 168, 1, 1}), "192.168.1.1");
    EXPECT_EQ(NextAddress({10, 0, 0, 7}), (Ipv4Octets{10, 0, 0, 8}));
    // The last octet wraps from 255 to 0 without carrying into the third.
    EXPECT_EQ(NextAddress({10, 0, 0, 255}), (Ipv4Octets{10, 0, 0, 0}));
}
