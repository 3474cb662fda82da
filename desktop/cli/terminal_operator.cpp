#include "cli/terminal_operator.h"

#include <termios.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>

#include "app/safe_text.h"

namespace boxdeck {
namespace {

// A box's or question's text: its own line breaks stay; names from files or the receiver
// inside it must not steer the terminal.
void PrintLines(std::FILE* stream, std::string_view text, const char* lastLineEnd)
{
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        std::fprintf(stream, "%s%s", EscapeControlBytes(text.substr(start, end - start)).c_str(),
                     last ? lastLineEnd : "\n");
        if (last)
            break;
        start = end + 1;
    }
}

// While a secret is typed: the terminal does not echo, and Ctrl-C, a hang-up or a TERM
// interrupt the read instead of ending the program with the echo still off.
class CSecretInput {
public:
    explicit CSecretInput(int fd) : m_fd(fd)
    {
        m_echoOff = ::tcgetattr(fd, &m_saved) == 0;
        if (m_echoOff) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            m_echoOff = ::tcsetattr(fd, TCSADRAIN, &quiet) == 0;
        }
        struct sigaction interrupt {};
        interrupt.sa_handler = [](int) {};   // no SA_RESTART: the read returns EINTR
        sigemptyset(&interrupt.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &interrupt, &m_savedActions[i]);
    }
    ~CSecretInput()
    {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_savedActions[i], nullptr);
        if (m_echoOff)
            ::tcsetattr(m_fd, TCSADRAIN, &m_saved);
    }
    CSecretInput(const CSecretInput&) = delete;
    CSecretInput& operator=(const CSecretInput&) = delete;

private:
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
    int m_fd;
    termios m_saved{};
    bool m_echoOff = false;
    std::array<struct sigaction, 3> m_savedActions{};
};

}  // namespace

bool IsYesAnswer(std::string_view typed)
{
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front())))
        typed.remove_prefix(1);
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back())))
        typed.remove_suffix(1);
    std::string lower(typed);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "y" || lower == "yes";
}

CTerminalOperator::CTerminalOperator(std::FILE* out, std::FILE* err, bool assumeYes, int input)
    : m_out(out), m_err(err), m_assumeYes(assumeYes), m_input(input),
      m_errIsTerminal(::isatty(::fileno(err)) == 1)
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
    std::fflush(m_out);   // what the log said before the box comes first where both streams meet
    // Some boxes say their caption themselves ("Error: New PASS …"); the caption is not
    // repeated in front of them.
    const bool captioned = text.starts_with(caption) && text.substr(caption.size()).starts_with(':');
    if (!captioned)
        std::fprintf(m_err, "%.*s: ", static_cast<int>(caption.size()), caption.data());
    PrintLines(m_err, text, "\n");
    std::fflush(m_err);
}

std::optional<std::string> CTerminalOperator::ReadAnswerLine(bool stopOnSignal)
{
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(m_input, &c, 1);
        if (got < 0 && errno == EINTR && !stopOnSignal)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            return line;
        line += c;
    }
}

bool CTerminalOperator::AskYesNo(std::string_view text, std::string_view)
{
    FinishProgressLine();
    std::fflush(m_out);
    if (m_assumeYes) {
        std::fputs("Question: ", m_out);
        PrintLines(m_out, text, " -> yes (--yes)\n");
        std::fflush(m_out);
        return true;
    }
    if (::isatty(m_input) != 1) {
        // Nobody can answer: the safe answer, and how to give the other one.
        std::fputs("Question: ", m_err);
        PrintLines(m_err, text, " -> no: there is no terminal to answer on; give --yes to answer yes\n");
        std::fflush(m_err);
        return false;
    }
    PrintLines(m_err, text, " [y/N] ");
    std::fflush(m_err);
    const std::optional<std::string> typed = ReadAnswerLine(false);
    if (!typed)
        std::fputc('\n', m_err);   // the terminal was closed: the prompt's line still ends
    const bool yes = typed && IsYesAnswer(*typed);
    // A log kept in a file records what was asked and answered.
    if (::isatty(::fileno(m_out)) != 1) {
        std::fputs("Question: ", m_out);
        PrintLines(m_out, text, yes ? " -> yes\n" : " -> no\n");
        std::fflush(m_out);
    }
    return yes;
}

std::optional<std::string> CTerminalOperator::AskSecret(std::string_view prompt)
{
    if (!CanAsk())
        return std::nullopt;
    FinishProgressLine();
    std::fflush(m_out);
    std::optional<std::string> typed;
    {
        // The echo goes off before the prompt shows: whatever is typed after it stays hidden.
        const CSecretInput quiet(m_input);
        std::fprintf(m_err, "%s", EscapeControlBytes(prompt).c_str());
        std::fflush(m_err);
        typed = ReadAnswerLine(true);
    }
    std::fputc('\n', m_err);   // the echo was off, so the typed line end was not shown
    std::fflush(m_err);
    if (typed && typed->ends_with('\r'))
        typed->pop_back();
    return typed;
}

std::optional<std::string> CTerminalOperator::TakeAnswer(std::deque<std::string>& answers,
                                                         std::string_view what)
{
    if (answers.empty()) {
        std::fprintf(m_err, "Cancelled: no %.*s was given\n", static_cast<int>(what.size()), what.data());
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
    if (m_errIsTerminal) {
        const int filled = std::clamp(position, 0, 100) * 40 / 100;
        std::fprintf(m_err, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(40 - filled, ' ').c_str(), position);
        std::fflush(m_err);
        m_progressLineOpen = true;
        return;
    }
    // Not a terminal: a plain line at every tenth, each once, however many log lines come
    // between; a tenth lower than the last one shown is the next transfer.
    const int tenth = position / 10 * 10;
    if (tenth == m_lastShownTenth)
        return;
    m_lastShownTenth = tenth;
    std::fprintf(m_err, "progress %d%%\n", tenth);
    std::fflush(m_err);
}

void CTerminalOperator::FinishProgressLine()
{
    if (m_progressLineOpen) {
        std::fputc('\n', m_err);
        m_progressLineOpen = false;
    }
}

}  // namespace boxdeck
