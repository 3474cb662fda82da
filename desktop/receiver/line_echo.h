#pragma once
// Did the receiver's shell take a typed command line? The shell echoes what is typed,
// but an echo of the first half proves nothing: the connection may go before the line
// feed, and then the line never runs. The proof is the whole echo (carried across
// chunks), then the line end, then anything the shell prints after it: the next prompt,
// a job line, or the command's own first words.
//
// The echo is read as the terminal shows it: the line editor breaks a line at the
// terminal's width with an extra carriage return and line feed and sends terminal
// queries (ESC [ ...), and telnet commands (IAC ...) may sit between the bytes; none of
// them count. No I/O: chunks in, an answer out.
#include <string>
#include <string_view>

namespace boxdeck {

class CLineEcho {
public:
    explicit CLineEcho(std::string line) : m_line(std::move(line)) {}

    // Takes the next chunk of the shell's output (after the line was typed).
    void Feed(std::string_view chunk);
    // The whole line has come back.
    bool Echoed() const { return m_echoed; }
    // The whole line has come back, then its line end, then more output: the shell has
    // read the line and gone on.
    bool Taken() const { return m_taken; }

private:
    enum class Skip { None, Escape, EscapeSequence, Iac, IacOption };

    void Visible(char byte);

    std::string m_line;
    std::string m_seen;   // the visible output's end, as long as the line at most
    bool m_echoed = false;
    bool m_lineEnded = false;
    bool m_taken = false;
    Skip m_skip = Skip::None;
};

}  // namespace boxdeck
