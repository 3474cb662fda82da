#pragma once
// The receiver's shell output as the shell shows it, however the bytes were cut into
// reads. No I/O: bytes in, lines and the unfinished last line out.
//
// The shell's output arrives in reads that do not respect line ends: a line, a marker
// such as "### DON ###" or the prompt may be cut anywhere, into any number of reads. So
// nothing here looks at a read: bytes go into a bounded buffer of what was not yet
// taken, a carriage return ends a line (line feeds are dropped), and the text after the
// last line end is the unfinished line, which is where a prompt shows. A marker is a
// whole line; a prompt is the unfinished last line; a word inside a longer line is
// neither.
//
// Only what a terminal would show counts: telnet commands (IAC ...), terminal control
// sequences (ESC [ ...) and zero bytes are no text.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "receiver/line_echo.h"

namespace boxdeck {

class CTelnetOutput {
public:
    // The longest line handed over whole; longer lines are handed over in pieces of
    // this many characters, and the unfinished line keeps at most this many.
    static constexpr std::size_t kMaxLine = 4096;
    // How much text since the last Mark() is kept for Holds().
    static constexpr std::size_t kMaxSearch = 8192;

    // Forgets everything (the start of a connection).
    void Reset();

    // Takes received bytes, in order, however they were cut.
    void Feed(std::string_view bytes);

    // The next whole line not yet taken, with whether it was part of the echo of the
    // line expected by ExpectEcho(); nothing when every whole line was taken.
    struct Line {
        std::string text;
        bool echo = false;
    };
    std::optional<Line> TakeLine();

    // The text after the last line end: the shell's prompt once a command is over.
    std::string_view UnfinishedLine() const { return m_unfinished; }
    // Takes the unfinished line as read (a prompt that was seen), so that what follows
    // on its line (the echo of the next typed line) starts afresh.
    void TakeUnfinishedLine() { m_unfinished.clear(); }

    // From now on, lines up to the line end of `typed`'s echo are marked as echo (an
    // empty `typed`: nothing is echoed, as for an answer read with echo off). Lines not
    // yet taken came before the line was typed and are dropped.
    void ExpectEcho(std::string typed);
    // The echo expected: nothing expected, or its state.
    const CLineEcho* Echo() const { return m_echo ? &*m_echo : nullptr; }

    // Whether `text` occurs in the visible output since the last Mark() (at most its last
    // kMaxSearch bytes), wherever the reads were cut. For the login dialogue, whose
    // prompts are not lines of their own.
    bool Holds(std::string_view text) const { return m_sinceMark.find(text) != std::string::npos; }
    void Mark() { m_sinceMark.clear(); }

private:
    void Visible(char byte);
    void EndLine();

    CVisibleText m_visible;
    std::deque<Line> m_lines;
    std::string m_unfinished;
    std::string m_sinceMark;
    std::optional<CLineEcho> m_echo;
};

}  // namespace boxdeck
