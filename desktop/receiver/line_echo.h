#pragma once
// When the receiver's shell has taken a typed line. No I/O: bytes in, an answer out.
#include <string>
#include <string_view>

#include "receiver/visible_text.h"

namespace boxdeck {

// Did the receiver's shell take a typed command line? The shell echoes what is typed,
// but an echo of the first half proves nothing: the connection may go before the line
// feed, and then the line never runs. The proof is the whole echo, then the line end,
// then anything the shell prints after it: the next prompt, a job line, or the command's
// own first words. The line editor may break the echo at the terminal's width with an
// extra carriage return and line feed; that does not count.
class CLineEcho {
public:
    explicit CLineEcho(std::string line) : m_line(std::move(line)) {}

    // Takes received bytes (telnet commands and terminal sequences are passed over).
    void Feed(std::string_view bytes)
    {
        m_visible.Feed(bytes, [this](char c) { Take(c); });
    }
    // Takes one byte of the visible text.
    void Take(char byte);
    // The whole line has come back.
    bool Echoed() const { return m_echoed; }
    // ... and then its line end.
    bool LineEnded() const { return m_lineEnded; }
    // ... and then more output: the shell has read the line and gone on.
    bool Taken() const { return m_taken; }

private:
    std::string m_line;
    std::string m_seen;   // the visible output's end, as long as the line at most
    bool m_echoed = false;
    bool m_lineEnded = false;
    bool m_taken = false;
    CVisibleText m_visible;
};

}  // namespace boxdeck
