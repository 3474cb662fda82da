/*
 * Cuts output into consecutive pieces of m_maxChunk bytes, with the last piece possibly shorter.
 * With 3, "abcdefg" gives "abc", "def" and "g".
 */
#include "faults/chunk.h"

namespace boxsim {

std::vector<std::string> CChunkFilter::Split(std::string_view bytes) const
{
    std::vector<std::string> pieces;
    // A size of zero makes the whole input one piece, and empty input gives no pieces.
    const std::size_t size = m_maxChunk == 0 ? bytes.size() : m_maxChunk;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pieces.emplace_back(bytes.substr(at, size));
    return pieces;
}

}  // namespace boxsim
