/*
 * Offers byte counts to the disk-full filter and sums what it stores. When enabled it stores at
 * most 65536 bytes in total and turns full only when an offer goes past that; when disabled it
 * stores everything. Its reply starts with FTP code 452.
 */
#include <vector>

#include <gtest/gtest.h>

#include "faults/disk_full.h"

TEST(DiskFullFault, HoldsSixtyFourKibibytes)
{
    struct Case {
        bool enabled;
        std::vector<std::size_t> offered;
        std::size_t stored;
        bool full;
    };
    const Case cases[] = {
        {false, std::vector<std::size_t>(20, 8192), 20 * 8192, false},
        {true, std::vector<std::size_t>(8, 8192), 65536, false},  // exactly fits
        {true, std::vector<std::size_t>(9, 8192), 65536, true},
        {true, {65537}, 65536, true},
        {true, {100, 0, 200}, 300, false},
    };
    for (const Case& c : cases) {
        boxsim::CDiskFullFilter filter(c.enabled);
        std::size_t stored = 0;
        for (std::size_t count : c.offered)
            stored += filter.Pass(count);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(filter.Full(), c.full);
    }
    EXPECT_EQ(boxsim::CDiskFullFilter::kReply.substr(0, 4), "452 ");
}
