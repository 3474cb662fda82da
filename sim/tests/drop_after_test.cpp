/*
 * Checks CDropAfterFilter write by write: each Pass returns the part of the write within the byte
 * limit, and Dropped turns true once the limit is reached, even exactly.
 */
#include <gtest/gtest.h>

#include "faults/drop_after.h"

TEST(DropAfterFault, PassesExactlyNBytesThenDrops)
{
    using Passes = std::vector<std::string>;
    const struct {
        std::optional<std::uint64_t> limit;
        Passes offered;
        Passes passed;
        bool droppedAtEnd;
    } cases[] = {
        {std::nullopt, {"banner", "MBOOT"}, {"banner", "MBOOT"}, false},  // off
        {10, {"abcd", "efgh"}, {"abcd", "efgh"}, false},                  // 8 of 10: still up
        {10, {"abcd", "efghijkl", "mn"}, {"abcd", "efghij", ""}, true},   // cut inside a write
        {4, {"abcd"}, {"abcd"}, true},                                    // limit met exactly
        {0, {"banner"}, {""}, true},                                      // not a byte after login
    };
    // In the third case 4 bytes pass, then 6 of 8 bytes fill the limit of 10, and the last write
    // passes nothing.
    for (const auto& c : cases) {
        boxsim::CDropAfterFilter filter(c.limit);
        for (std::size_t i = 0; i < c.offered.size(); ++i)
            EXPECT_EQ(filter.Pass(c.offered[i]), c.passed[i]) << "write " << i;
        EXPECT_EQ(filter.Dropped(), c.droppedAtEnd);
    }
}
