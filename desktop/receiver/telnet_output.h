#pragma once
// What one script run has seen of the receiver's shell output, chunk by chunk.
//
// The shell's output arrives in chunks that do not respect line ends: a line, or a
// marker such as "### DON ###", may be cut between two chunks. This keeps the little
// that must cross a chunk border, so that a cut line reaches the script whole and a
// cut marker is still found, without finding a marker twice. No I/O: bytes in, lines
// and answers out.
//
// A chunk is read as a zero-terminated string: a zero byte inside a chunk ends it for
// marker searches and line splitting alike.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace boxdeck {

class CTelnetOutput {
public:
    // The longest line handed over whole; longer lines are handed over in pieces of
    // this many characters.
    static constexpr std::size_t kMaxLine = 255;
    // How much of the output before the current chunk is kept for marker searches;
    // longer markers are only found when at most this many of their bytes came before.
    static constexpr std::size_t kMaxCarry = 255;

    // Forgets everything carried (the start of a script run).
    void Reset();

    // Registers a newly received chunk of `length` bytes (it may hold zero bytes).
    // Call it once per chunk, before searching or splitting that chunk.
    void NextChunk(const char* chunk, std::size_t length);

    // True when `marker` occurs in the chunk (up to its first zero byte) or starts in
    // the output before it and ends in this one. A marker lying wholly in earlier
    // chunks is not found again.
    bool Contains(const char* chunk, std::string_view marker) const;

    // Splits the chunk (up to its first zero byte) into lines: a carriage return ends a
    // line, line feeds are dropped. Every finished line goes to `onLine`; the unfinished
    // rest waits for the next chunk.
    void SplitLines(const char* chunk, const std::function<void(std::string_view line)>& onLine);

    // The unfinished line waiting for its carriage return.
    const std::string& PendingLine() const { return m_line; }
    // The text after the last line end in the output so far (at most kMaxCarry bytes),
    // whether or not the chunks were split into lines: the shell's prompt once a command
    // is over.
    std::string_view UnfinishedLine() const;

private:
    std::string m_previousTail;  // end of the output before the current chunk
    std::string m_currentTail;   // end of the output up to the current chunk's end
    std::string m_line;
};

}  // namespace boxdeck
