#pragma once
// What the benchmarks against the emulated receiver share: the prescribed pauses a flow
// cannot go below, and the longest stretch its window went without a pump.
#include <algorithm>
#include <chrono>
#include <string>

#include "e2e/e2e_support.h"

namespace boxdeck::bench {

inline constexpr double kPauseMs = 20;

// The pauses every telnet login needs at least: "root" and the password typed, and the
// pause after the chunk with each prompt.
inline double LoginFloorMs(const std::string& password)
{
    return (5 + password.size() + 1) * kPauseMs + 2 * kPauseMs;
}

// 20 ms per character and line feed of every command line the receiver's shell got.
inline double TypedMs(const boxsim::nettest::CBoxsim& receiver)
{
    double typedMs = 0;
    for (const std::string& line : receiver.JournalLines())
        if (line.rfind("telnet: ", 0) == 0)
            typedMs += (line.size() - 8 + 1) * kPauseMs;
    return typedMs;
}

// The pauses of a transfer: one after each 8192-byte chunk and one after the last.
inline double ChunksMs(std::uintmax_t bytes)
{
    return static_cast<double>((bytes + kFtpChunkSize - 1) / kFtpChunkSize + 1) * kPauseMs;
}

// Watches the desk's pumps from now on; LongestMs() is the longest gap between two.
class CPumpGapWatch {
public:
    explicit CPumpGapWatch(CRecordingOperator& op)
    {
        op.onPump = [this] {
            const auto now = Clock::now();
            m_longestMs = std::max(m_longestMs, std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        };
    }
    double LongestMs() const { return m_longestMs; }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_last = Clock::now();
    double m_longestMs = 0;
};

}  // namespace boxdeck::bench
