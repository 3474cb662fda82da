/*
 * Meters one transfer against the limit, letting through the rest of the allowance. With a limit
 * of 100 and 90 moved, 20 offered passes 10 and marks the transfer broken.
 */
#include "faults/ftp_break_after.h"

#include <algorithm>

namespace boxsim {

std::size_t CBreakAfterFilter::Pass(std::size_t count)
{
    if (!m_limit)
        return count;
    std::uint64_t left = *m_limit - m_moved;
    std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    m_moved += allowed;
    m_broken = m_broken || allowed < count;
    return allowed;
}

}  // namespace boxsim
