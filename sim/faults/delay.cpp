/*
 * Returns the configured pause for every call except the first. A single flag clears on that first
 * call.
 */
#include "faults/delay.h"

namespace boxsim {

std::chrono::milliseconds CDelayFilter::PauseBeforeNext()
{
    if (m_first) {
        m_first = false;
        return std::chrono::milliseconds(0);
    }
    return m_pause;
}

}  // namespace boxsim
