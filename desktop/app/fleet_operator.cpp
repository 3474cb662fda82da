/*
 * Gives fleet receivers their console behaviour. Every CFleetOperator writes through one shared
 * CFleetOutput, whose mutex keeps lines from different threads from mixing. Message boxes become
 * prefixed log lines, questions answer themselves from assumeYes, and progress is reported once
 * per ten percent.
 */
#include "app/fleet_operator.h"

namespace boxdeck {

void CFleetOutput::Write(std::FILE* to, std::string_view prefix, std::string_view text)
{
    // Receivers run on separate threads, so the lock keeps the prefix and text of one line
    // together.
    const std::lock_guard lock(m_mutex);
    std::fprintf(to, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(), static_cast<int>(text.size()),
                 text.data());
    // The flush makes each line appear as it happens, even when the output is a pipe or a file.
    std::fflush(to);
}

void CFleetOutput::Line(std::string_view prefix, std::string_view text) { Write(m_out, prefix, text); }

void CFleetOutput::ProgressLine(std::string_view prefix, std::string_view text) { Write(m_progressOut, prefix, text); }

CFleetOperator::CFleetOperator(CFleetOutput& output, std::string prefix, bool assumeYes)
    : m_output(output), m_prefix(std::move(prefix)), m_assumeYes(assumeYes)
{
}

void CFleetOperator::OnLogAppended(const std::string& line, bool) { m_output.Line(m_prefix, line); }

void CFleetOperator::MessageBox(std::string_view text, std::string_view caption, MessageIcon)
{
    // The caption is added only when the text does not already start with it: "Info: done" with
    // caption "Info" stays as it is, and "done" becomes "Info: done".
    const std::string captioned = text.starts_with(caption) && text.substr(caption.size()).starts_with(':')
                                      ? std::string(text)
                                      : std::string(caption) + ": " + std::string(text);
    // A flow that has just logged the same line and then shows it in a box gets it only once.
    if (!LogLines().empty() && (LogLines().back() == text || LogLines().back() == captioned))
        return;
    for (std::size_t start = 0;;) {
        const std::size_t end = captioned.find('\n', start);
        // Each line of a multi-line box becomes its own log line; on the last piece end is npos,
        // so substr takes the rest.
        AppendLog(std::string_view(captioned).substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

bool CFleetOperator::AskYesNo(std::string_view text, std::string_view)
{
    // The question and the answer given up front both go into the receiver's own log.
    AppendLog("Question: " + std::string(text) + " -> " + (m_assumeYes ? "yes" : "no (give --yes to answer yes)"));
    return m_assumeYes;
}

void CFleetOperator::OnProgressChanged(int position)
{
    if (TransferTotal() == 0) {
        m_lastTenth = -1;   // a reset: the next transfer counts from its start
        return;
    }
    // Rounds down to a multiple of ten: 57 and 50 both give 50, so only the first of them prints a
    // line.
    const int tenth = position / 10 * 10;
    if (tenth == m_lastTenth)
        return;
    m_lastTenth = tenth;
    m_output.ProgressLine(m_prefix, "progress " + std::to_string(tenth) + "%");
}

}  // namespace boxdeck
