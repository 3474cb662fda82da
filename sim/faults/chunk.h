#pragma once
// chunk N: the shell's output leaves in pieces of at most N bytes, so a client sees
// prompts, markers and lines cut at arbitrary places, as on a slow or busy receiver.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace boxsim {

class CChunkFilter {
public:
    explicit CChunkFilter(std::size_t maxChunk) : m_maxChunk(maxChunk) {}
    // The pieces `bytes` goes out in; one piece when the filter is off (0). Nothing for no bytes.
    std::vector<std::string> Split(std::string_view bytes) const;

private:
    std::size_t m_maxChunk;
};

}  // namespace boxsim
