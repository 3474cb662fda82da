#pragma once
// The operator interface on a terminal: log lines on standard output as the window shows
// them; message boxes as "Info: …" / "Error: …" and progress on standard error, so that
// `> log` keeps the log while the terminal still shows what went wrong. Questions are asked
// on the terminal (y/N); without one they are answered yes only when the operator said so
// up front (--yes). Dialogs are answered by command-line arguments.
#include <cstdio>
#include <deque>
#include <string>

#include <unistd.h>

#include "app/operator.h"

namespace boxdeck {

class CTerminalOperator : public COperator {
public:
    // `out` takes the log, `err` the boxes, questions and progress; answers to questions
    // are read from `input` when it is a terminal.
    CTerminalOperator(std::FILE* out, std::FILE* err, bool assumeYes, int input = STDIN_FILENO);

    // Answers for the dialogs a flow will open, in order.
    void QueueFileAnswer(std::string path) { m_fileAnswers.push_back(std::move(path)); }
    void QueueFolderAnswer(std::string path) { m_folderAnswers.push_back(std::move(path)); }

    void PumpPendingMessages() override {}
    void MessageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption) override;
    std::optional<std::string> ChooseOpenFile(std::string_view filter) override;
    std::optional<std::string> ChooseSaveFile(std::string_view filter, std::string_view proposedName) override;
    std::optional<std::string> BrowseFolder(std::string_view title) override;
    void SetBusy(bool) override {}
    void ExchangeData(bool) override {}

    // Whether every question is answered yes up front (--yes).
    bool AssumesYes() const { return m_assumeYes; }
    // Whether questions can be put to someone: the input is a terminal.
    bool CanAsk() const { return ::isatty(m_input) == 1; }
    // Asks on the terminal with the echo off. Nothing when there is no terminal, or when
    // the input ended or a signal (Ctrl-C) came before the line did.
    std::optional<std::string> AskSecret(std::string_view prompt);

    // Ends a progress bar line that is still open on the terminal.
    void FinishProgressLine();

protected:
    void OnLogAppended(const std::string& line, bool selected) override;
    void OnProgressChanged(int position) override;

private:
    std::optional<std::string> TakeAnswer(std::deque<std::string>& answers, std::string_view what);
    // One line typed at the terminal, without its line end; nothing at the input's end, or
    // at a signal when `stopOnSignal`.
    std::optional<std::string> ReadAnswerLine(bool stopOnSignal);

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_assumeYes;
    int m_input;
    bool m_errIsTerminal;
    bool m_progressLineOpen = false;
    int m_lastShownTenth = -1;
    std::deque<std::string> m_fileAnswers, m_folderAnswers;
};

// A typed answer: "y" or "yes" in any letter case, blanks around it allowed, is yes;
// everything else, an empty line included, is no.
bool IsYesAnswer(std::string_view typed);

}  // namespace boxdeck
