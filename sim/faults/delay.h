#pragma once
// delay MS: a pause between two pieces of the shell's output, so that every piece
// reaches the client in a receive of its own.
#include <chrono>

namespace boxsim {

class CDelayFilter {
public:
    explicit CDelayFilter(std::chrono::milliseconds pause) : m_pause(pause) {}
    // The pause before the next piece: none before the first one.
    std::chrono::milliseconds PauseBeforeNext();

private:
    std::chrono::milliseconds m_pause;
    bool m_first = true;
};

}  // namespace boxsim
