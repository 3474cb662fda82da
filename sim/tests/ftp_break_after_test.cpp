/*
 * Checks CBreakAfterFilter over successive transfer reads: each Pass returns how many of the
 * offered bytes may still pass, and Broken turns true once an offer goes past the limit.
 */
#include <vector>

#include <gtest/gtest.h>

#include "faults/ftp_break_after.h"

TEST(FtpBreakAfterFault, PassesUpToTheLimitThenBreaks)
{
    struct Case {
        std::optional<std::uint64_t> limit;
        std::vector<std::size_t> offered;
        std::vector<std::size_t> passed;
        bool broken;
    };
    // With limit 10000, 8192 bytes pass, then 10000 − 8192 = 1808, then 0. Reaching 16384 exactly
    // is no break, but one byte more is. The reply starts with FTP code 426.
    const Case cases[] = {
        {std::nullopt, {8192, 8192, 100}, {8192, 8192, 100}, false},
        {0, {8192}, {0}, true},
        {10000, {8192, 8192}, {8192, 1808}, true},
        {10000, {8192, 8192, 8192}, {8192, 1808, 0}, true},  // nothing more once cut
        {16384, {8192, 8192}, {8192, 8192}, false},          // exactly the limit: no cut
        {16384, {8192, 8192, 1}, {8192, 8192, 0}, true},
        {5, {0, 3, 3}, {0, 3, 2}, true},
    };
    for (const Case& c : cases) {
        boxsim::CBreakAfterFilter filter(c.limit);
        std::vector<std::size_t> passed;
        for (std::size_t count : c.offered)
            passed.push_back(filter.Pass(count));
        EXPECT_EQ(passed, c.passed) << "limit " << c.limit.value_or(0);
        EXPECT_EQ(filter.Broken(), c.broken) << "limit " << c.limit.value_or(0);
    }
    EXPECT_EQ(boxsim::CBreakAfterFilter::kReply.substr(0, 4), "426 ");
}
