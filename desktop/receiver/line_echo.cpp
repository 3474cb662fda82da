#include "receiver/line_echo.h"

namespace boxdeck {

namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kIac = 255;

bool IsVerb(unsigned char byte)
{
    return byte >= 251 && byte <= 254;   // WILL, WONT, DO, DONT: one option byte follows
}

}  // namespace

void CLineEcho::Feed(std::string_view chunk)
{
    for (const char c : chunk) {
        const auto byte = static_cast<unsigned char>(c);
        switch (m_skip) {
        case Skip::Escape:   // ESC [ opens a control sequence; otherwise ESC and one byte
            m_skip = byte == '[' ? Skip::EscapeSequence : Skip::None;
            continue;
        case Skip::EscapeSequence:   // parameters up to the final byte (@ to ~)
            if (byte >= 0x40 && byte <= 0x7e)
                m_skip = Skip::None;
            continue;
        case Skip::Iac:
            m_skip = IsVerb(byte) ? Skip::IacOption : Skip::None;
            if (byte == kIac)
                Visible(c);   // IAC IAC: a data byte 255
            continue;
        case Skip::IacOption:
            m_skip = Skip::None;
            continue;
        case Skip::None:
            if (byte == kEscape)
                m_skip = Skip::Escape;
            else if (byte == kIac)
                m_skip = Skip::Iac;
            else
                Visible(c);
            continue;
        }
    }
}

void CLineEcho::Visible(char byte)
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
