#include "receiver/telnet_output.h"

namespace boxdeck {

namespace {

// Whole lines a script has not taken yet; a peer that floods a wait without reading
// loses its oldest ones rather than our memory.
constexpr std::size_t kMaxPendingLines = 4096;

}  // namespace

void CTelnetOutput::Reset()
{
    m_visible.Reset();
    m_lines.clear();
    m_unfinished.clear();
    m_sinceMark.clear();
    m_echo.reset();
}

void CTelnetOutput::Feed(std::string_view bytes)
{
    m_visible.Feed(bytes, [this](char c) { Visible(c); });
    if (m_sinceMark.size() > kMaxSearch)
        m_sinceMark.erase(0, m_sinceMark.size() - kMaxSearch);
}

void CTelnetOutput::Visible(char byte)
{
    m_sinceMark.push_back(byte);
    if (byte == '\n') {
        if (m_echo)
            m_echo->Take(byte);
        return;
    }
    if (byte == '\r') {
        EndLine();   // before the echo sees the line end: the echo's own line is echo
        if (m_echo)
            m_echo->Take(byte);
        return;
    }
    if (m_echo)
        m_echo->Take(byte);
    if (m_unfinished.size() == kMaxLine)
        EndLine();
    m_unfinished.push_back(byte);
}

void CTelnetOutput::EndLine()
{
    const bool echo = m_echo && !m_echo->LineEnded();
    m_lines.push_back({std::move(m_unfinished), echo});
    m_unfinished.clear();
    if (m_lines.size() > kMaxPendingLines)
        m_lines.pop_front();
}

std::optional<CTelnetOutput::Line> CTelnetOutput::TakeLine()
{
    if (m_lines.empty())
        return std::nullopt;
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

void CTelnetOutput::ExpectEcho(std::string typed)
{
    m_lines.clear();
    if (typed.empty())
        m_echo.reset();
    else
        m_echo.emplace(std::move(typed));
}

}  // namespace boxdeck
