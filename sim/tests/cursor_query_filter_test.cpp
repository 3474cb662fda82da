/*
 * Feeds the cursor-query filter reads cut at each point of ESC [ 6 n and compares the joined
 * output: the query vanishes however it is split, and a held-back near-match is released intact
 * once it fails.
 */
#include <gtest/gtest.h>

#include "shell/cursor_query_filter.h"

TEST(CursorQueryFilter, TakesOutTheQueryWhereverItIsCut)
{
    const std::string prompt = "~ # \x1b[6n";
    const struct {
        std::vector<std::string> reads;
        std::string passed;
    } cases[] = {
        {{prompt}, "~ # "},
        {{"~ # \x1b", "[6n"}, "~ # "},
        {{"~ # \x1b[", "6", "n"}, "~ # "},
        {{"MBOOT\x1b[6nMBOOT\x1b[6n"}, "MBOOTMBOOT"},
        {{"a\x1b[6", "x"}, "a\x1b[6x"},        // not a query after all: nothing lost
        {{"\x1b[1mbold\x1b[0m"}, "\x1b[1mbold\x1b[0m"},  // other sequences pass
    };
    for (const auto& c : cases) {
        // A fresh filter per case, since it keeps partial sequences between reads.
        boxsim::CCursorQueryFilter filter;
        std::string passed;
        for (const std::string& read : c.reads)
            passed += filter.Pass(read);
        EXPECT_EQ(passed, c.passed);
    }
}
