#include "receiver/line_echo.h"

namespace boxdeck {

void CLineEcho::Take(char byte)
{
    if (m_taken || byte == '\r')
        return;
    if (!m_echoed) {
        // A line break inside the echo is the editor wrapping at the terminal's width.
        if (byte == '\n')
            return;
        m_seen += byte;
        if (m_seen.size() > m_line.size())
            m_seen.erase(0, m_seen.size() - m_line.size());
        m_echoed = m_seen == m_line;
        return;
    }
    if (byte == '\n')
        m_lineEnded = true;
    else if (m_lineEnded && byte != ' ' && byte != '\t')
        m_taken = true;
}

}  // namespace boxdeck
