#pragma once
// The operator interface on a terminal: log lines on standard output as the window shows
// them, message boxes as "Info: …" / "Error: …", questions answered yes only when the
// operator said so up front, dialogs answered by command-line arguments.
#include <cstdio>
#include <deque>
#include <string>

#include "app/operator.h"

namespace boxdeck {

class CTerminalOperator : public COperator {
public:
    CTerminalOperator(std::FILE* out, std::FILE* progressOut, bool assumeYes);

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

    // The answer every question gets (--yes).
    bool AssumesYes() const { return m_assumeYes; }
    // Ends a progress bar line that is still open on the terminal.
    void FinishProgressLine();

protected:
    void OnLogAppended(const std::string& line, bool selected) override;
    void OnProgressChanged(int position) override;

private:
    std::optional<std::string> TakeAnswer(std::deque<std::string>& answers, std::string_view what);

    std::FILE* m_out;
    std::FILE* m_progressOut;
    bool m_assumeYes;
    bool m_progressIsTerminal;
    bool m_progressLineOpen = false;
    int m_lastShownPercent = -1;
    std::deque<std::string> m_fileAnswers, m_folderAnswers;
};

}  // namespace boxdeck
