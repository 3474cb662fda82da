#include "cli/terminal_operator.h"

#include <unistd.h>

#include <algorithm>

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
    // A box's text may hold line breaks; each line keeps the caption's prefix readable.
    std::fprintf(m_out, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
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
