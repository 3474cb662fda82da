/*
 * Passes output until m_sent reaches the limit and cuts the piece that crosses it. With a limit of
 * 10 and 6 sent, a 7-byte piece passes 4. Without a limit, it only counts.
 */
#include "faults/drop_after.h"

#include <algorithm>

namespace boxsim {

std::string_view CDropAfterFilter::Pass(std::string_view bytes)
{
    if (!m_limit) {
        m_sent += bytes.size();
        return bytes;
    }
    const std::uint64_t room = *m_limit > m_sent ? *m_limit - m_sent : 0;
    const std::string_view passed = bytes.substr(0, std::min<std::uint64_t>(room, bytes.size()));
    m_sent += passed.size();
    return passed;
}

}  // namespace boxsim
