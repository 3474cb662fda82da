#include "receiver/telnet_output.h"

#include <algorithm>
#include <cstring>

namespace boxdeck {

void CTelnetOutput::Reset()
{
    m_previousTail.clear();
    m_currentTail.clear();
    m_line.clear();
}

void CTelnetOutput::NextChunk(const char* chunk, std::size_t length)
{
    // A zero byte ends the text: only the bytes after a chunk's last zero byte run on
    // into the next chunk.
    m_previousTail = m_currentTail;
    std::string_view bytes(chunk, length);
    if (const std::size_t lastZero = bytes.rfind('\0'); lastZero != std::string_view::npos) {
        bytes.remove_prefix(lastZero + 1);
        m_currentTail.clear();
    }
    m_currentTail.append(bytes);
    if (m_currentTail.size() > kMaxCarry)
        m_currentTail.erase(0, m_currentTail.size() - kMaxCarry);
}

bool CTelnetOutput::Contains(const char* chunk, std::string_view marker) const
{
    const std::string_view text(chunk);
    if (marker.empty() || text.find(marker) != std::string_view::npos)
        return true;
    // A marker cut by the chunk border has at most size-1 bytes in the previous chunk;
    // carrying no more keeps a marker that was wholly there from counting twice.
    const std::size_t carry = std::min(marker.size() - 1, m_previousTail.size());
    std::string joined(m_previousTail, m_previousTail.size() - carry);
    joined.append(text, 0, std::min(text.size(), marker.size() - 1));
    return joined.find(marker) != std::string::npos;
}

std::string_view CTelnetOutput::UnfinishedLine() const
{
    const std::size_t lineEnd = m_currentTail.find_last_of("\r\n");
    std::string_view tail(m_currentTail);
    return lineEnd == std::string::npos ? tail : tail.substr(lineEnd + 1);
}

void CTelnetOutput::SplitLines(const char* chunk, const std::function<void(std::string_view line)>& onLine)
{
    for (const char* p = chunk; *p != '\0'; ++p) {
        if (*p == '\n')
            continue;
        if (*p == '\r') {
            onLine(m_line);
            m_line.clear();
            continue;
        }
        if (m_line.size() == kMaxLine) {
            onLine(m_line);
            m_line.clear();
        }
        m_line.push_back(*p);
    }
}

}  // namespace boxdeck
