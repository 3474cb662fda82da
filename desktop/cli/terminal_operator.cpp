#include "cli/terminal_operator.h"

#include <unistd.h>

#include <algorithm>

#include "app/safe_text.h"

namespace boxdeck {

CTerminalOperator::CTerminalOperator(std::FILE* out, std::FILE* progressOut, bool assumeYes)
    : m_out(out), m_progressOut(progressOut), m_assumeYes(assumeYes),
      m_progressIsTerminal(::isatty(::fileno(progressOut)) == 1)
{
}

void CTerminalOperator::OnLogAppended(const std::string& line, bool)
{
    FinishProgressLine();
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}

void CTerminalOperator::MessageBox(std::string_view text, std::string_view caption, MessageIcon)
{
    FinishProgressLine();
    // Some boxes say their caption themselves ("Error: New PASS …"); the caption is not
    // repeated in front of them.
    const bool captioned = text.starts_with(caption) && text.substr(caption.size()).starts_with(':');
    if (!captioned)
        std::fprintf(m_out, "%.*s: ", static_cast<int>(caption.size()), caption.data());
    // The box's own line breaks stay; names from files or the receiver inside it must not
    // steer the terminal.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::fprintf(m_out, "%s\n", EscapeControlBytes(text.substr(start, end - start)).c_str());
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::fflush(m_out);
}

bool CTerminalOperator::AskYesNo(std::string_view text, std::string_view)
{
    FinishProgressLine();
    std::fprintf(m_out, "Question: %.*s -> %s\n", static_cast<int>(text.size()), text.data(),
                 m_assumeYes ? "yes" : "no (give --yes to answer yes)");
    return m_assumeYes;
}

std::optional<std::string> CTerminalOperator::TakeAnswer(std::deque<std::string>& answers,
                                                         std::string_view what)
{
    if (answers.empty()) {
        std::fprintf(m_out, "Cancelled: no %.*s was given\n", static_cast<int>(what.size()), what.data());
        return std::nullopt;
    }
    std::string answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

std::optional<std::string> CTerminalOperator::ChooseOpenFile(std::string_view)
{
    return TakeAnswer(m_fileAnswers, "file");
}

std::optional<std::string> CTerminalOperator::ChooseSaveFile(std::string_view, std::string_view)
{
    return TakeAnswer(m_fileAnswers, "file");
}

std::optional<std::string> CTerminalOperator::BrowseFolder(std::string_view)
{
    return TakeAnswer(m_folderAnswers, "folder");
}

void CTerminalOperator::OnProgressChanged(int position)
{
    if (TransferTotal() == 0)
        return;   // a reset, not a transfer
    if (m_progressIsTerminal) {
        const int filled = std::clamp(position, 0, 100) * 40 / 100;
        std::fprintf(m_progressOut, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(40 - filled, ' ').c_str(), position);
        std::fflush(m_progressOut);
        m_progressLineOpen = true;
        return;
    }
    // Not a terminal: a plain line at every tenth, so logs stay short.
    const int tenth = position / 10 * 10;
    if (tenth != m_lastShownPercent) {
        m_lastShownPercent = tenth;
        std::fprintf(m_progressOut, "progress %d%%\n", tenth);
        std::fflush(m_progressOut);
    }
}

void CTerminalOperator::FinishProgressLine()
{
    if (m_progressLineOpen) {
        std::fputc('\n', m_progressOut);
        m_progressLineOpen = false;
    }
    m_lastShownPercent = -1;
}

}  // namespace boxdeck
