#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/ftp_flip_byte.h"

TEST(FtpFlipByteFault, InvertsExactlyTheByteAtTheOffsetWhereverThePiecesAreCut)
{
    struct Case {
        std::optional<std::uint64_t> offset;
        std::vector<std::size_t> pieces;
        std::optional<std::size_t> changedAt;  // where the stream differs, nullopt for nowhere
    };
    const Case cases[] = {
        {std::nullopt, {8192, 8192}, std::nullopt},
        {0, {8192}, 0},
        {8191, {8192, 8192}, 8191},          // the last byte of a piece
        {8192, {8192, 8192}, 8192},          // the first byte of the next piece
        {10, {3, 0, 4, 5}, 10},              // an empty piece in between
        {16384, {8192, 8192}, std::nullopt}, // an upload no longer than the offset arrives whole
    };
    for (const Case& c : cases) {
        std::size_t total = 0;
        for (std::size_t piece : c.pieces)
            total += piece;
        const std::string sent(total, 'a');
        std::string stored = sent;
        boxsim::CFlipByteFilter filter(c.offset);
        std::size_t at = 0;
        for (std::size_t piece : c.pieces) {
            filter.Pass(stored.data() + at, piece);
            at += piece;
        }
        std::optional<std::size_t> changedAt;
        for (std::size_t i = 0; i < total; ++i) {
            if (stored[i] != sent[i]) {
                EXPECT_FALSE(changedAt) << "a second byte changed at " << i;
                changedAt = i;
                EXPECT_EQ(stored[i], static_cast<char>(~'a'));
            }
        }
        EXPECT_EQ(changedAt, c.changedAt) << "offset " << c.offset.value_or(0);
        EXPECT_EQ(filter.Flipped(), c.changedAt.has_value());
    }
}
