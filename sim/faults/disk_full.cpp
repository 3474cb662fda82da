/*
 * Counts the bytes of one upload against the 64 KiB allowance and passes only what still fits.
 * From 65000 written, 1000 offered passes 536, and the filter stays full from then on.
 */
#include "faults/disk_full.h"

#include <algorithm>

namespace boxsim {

std::size_t CDiskFullFilter::Pass(std::size_t count)
{
    if (!m_enabled)
        return count;
    std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(count, kCapacity - m_written));
    m_written += fits;
    m_full = m_full || fits < count;
    return fits;
}

}  // namespace boxsim
