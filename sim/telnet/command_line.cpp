/*
 * Accumulates bytes in m_line; CR or LF hands back the whole line and empties the buffer, and
 * backspace on an empty line does nothing.
 */
#include "telnet/command_line.h"

#include <utility>

namespace boxsim {

std::optional<std::string> CCommandLineAssembler::Add(char byte)
{
    switch (byte) {
    case '\r':
    case '\n':
        return std::exchange(m_line, {});
    case '\b':
    case '\x7f':
        if (!m_line.empty())
            m_line.pop_back();
        return std::nullopt;
    default:
        m_line += byte;
        return std::nullopt;
    }
}

}  // namespace boxsim
