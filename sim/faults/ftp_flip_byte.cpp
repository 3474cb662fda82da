/*
 * Tracks the running offset of the upload so the target byte is found in whichever chunk covers
 * it. With offset 10, 8 already moved and 5 offered, data[2] is inverted.
 */
#include "faults/ftp_flip_byte.h"

namespace boxsim {

void CFlipByteFilter::Pass(char* data, std::size_t count)
{
    if (m_offset && *m_offset >= m_moved && *m_offset - m_moved < count) {
        char& target = data[*m_offset - m_moved];
        target = static_cast<char>(~target);
        m_flipped = true;
    }
    m_moved += count;
}

}  // namespace boxsim
