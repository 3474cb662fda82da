#include <gtest/gtest.h>

#include "faults/chunk.h"

TEST(ChunkFault, SplitsIntoPiecesOfAtMostN)
{
    using Pieces = std::vector<std::string>;
    const struct {
        std::size_t max;
        std::string bytes;
        Pieces pieces;
    } cases[] = {
        {0, "MBOOT\r\n", {"MBOOT\r\n"}},            // off: as the shell wrote it
        {3, "### DON ###", {"###", " DO", "N #", "##"}},
        {5, "MBOOT", {"MBOOT"}},                    // exactly one piece
        {1, "ab", {"a", "b"}},
        {4, "", {}},                                // nothing to send, no empty piece
        {100, std::string(250, 'x'), {std::string(100, 'x'), std::string(100, 'x'), std::string(50, 'x')}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boxsim::CChunkFilter(c.max).Split(c.bytes), c.pieces) << "max " << c.max << ": " << c.bytes;
}
