/*
 * Checks that CDelayFilter gives no pause before the first piece and the configured pause before
 * each later one; a zero pause stays zero throughout.
 */
#include <gtest/gtest.h>

#include "faults/delay.h"

TEST(DelayFault, PausesBetweenPiecesNotBeforeTheFirst)
{
    using std::chrono::milliseconds;
    const struct {
        int pause;
        std::vector<int> expected;  // pauses before the first, second, third piece
    } cases[] = {
        {0, {0, 0, 0}},
        {40, {0, 40, 40}},
    };
    for (const auto& c : cases) {
        boxsim::CDelayFilter delay{milliseconds(c.pause)};
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(delay.PauseBeforeNext(), milliseconds(c.expected[i])) << "pause " << c.pause << ", piece " << i;
    }
}
