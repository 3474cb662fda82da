#pragma once
// The operator interface: everything a flow tells or asks the person at the desk.
// The log and progress arithmetic live here, once; the Qt window, the terminal front
// end and the tests only present them (the On… hooks) and answer the questions.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/message_pump.h"

namespace boxdeck {

enum class MessageIcon { Info, Error, Warning, Question };

// Kinds of the serial library's status message 1025.
enum TransferStatusKind { kStatusNote = 0, kStatusError = 1, kStatusProgress = 3, kStatusTotal = 4, kStatusEnd = 5 };

class COperator : public IMessagePump {
public:
    ~COperator() override = default;

    // --- log ---------------------------------------------------------------
    // Appends one line and selects it, so the newest line is visible. Control bytes in
    // the text are kept as \xHH (see app/safe_text.h).
    void AppendLog(std::string_view text);
    // Appends one line without moving the selection.
    void AppendLogUnselected(std::string_view text);
    // Appends "text [HH:MM.SS]" (local time) and selects it.
    void AppendLogStamped(std::string_view text);
    // Empties the log (every page switch does).
    void ClearLog();
    const std::vector<std::string>& LogLines() const { return m_logLines; }
    int SelectedLogLine() const { return m_selectedLine; }

    // --- progress ----------------------------------------------------------
    void ResetProgress();
    // The size of the transfer under way; 0 means none.
    void SetTransferTotal(std::int32_t total) { m_transferTotal = total; }
    std::int32_t TransferTotal() const { return m_transferTotal; }
    // done = amount done so far as unsigned decimal text; position = done / total * 100,
    // truncated, not limited to 100. Does nothing while the total is 0. Pumps.
    void UpdateProgress(std::string_view doneText);
    int ProgressPosition() const { return m_progressPosition; }

    // --- the serial library's window messages --------------------------------
    // Message 1025. Kind 5 (end of the serial transfer) runs the hook the desk registers.
    void TransferStatus(std::string_view text, int kind);
    // Message 1026: wparam 1 clears the transfer flag shared with the serial library.
    void TransferEnd(std::intptr_t wparam, volatile int& transferFlag);
    std::function<void()> onSerialTransferEnd;

    // --- what each front end provides ------------------------------------------
    void PumpPendingMessages() override = 0;
    virtual void MessageBox(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    // Yes/no question; true for yes.
    virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
    // A question whose safe answer is no: a front end that has a default answer makes it No.
    virtual bool AskYesNoDefaultNo(std::string_view text, std::string_view caption) { return AskYesNo(text, caption); }
    // Open-file dialog. `filter` is in the "text (*.img)|*.img|" form; empty result for cancel.
    virtual std::optional<std::string> ChooseOpenFile(std::string_view filter) = 0;
    // Save-file dialog with a proposed name; empty result for cancel.
    virtual std::optional<std::string> ChooseSaveFile(std::string_view filter, std::string_view proposedName) = 0;
    // Folder browser with a title; empty result for cancel.
    virtual std::optional<std::string> BrowseFolder(std::string_view title) = 0;
    // The busy state: wait cursor on, page host disabled, further commands refused.
    virtual void SetBusy(bool busy) = 0;
    // The two data exchanges: controls -> desk fields (true), desk fields -> controls (false).
    virtual void ExchangeData(bool controlsToFields) = 0;

    // Convenience for the two captions flows use.
    void Info(std::string_view text) { MessageBox(text, "Info", MessageIcon::Info); }
    void Error(std::string_view text) { MessageBox(text, "Error", MessageIcon::Error); }

protected:
    // Presentation hooks; the model above has changed already.
    virtual void OnLogAppended(const std::string& /*line*/, bool /*selected*/) {}
    virtual void OnLogCleared() {}
    virtual void OnProgressChanged(int /*position*/) {}
    // Local time used by AppendLogStamped; tests override it.
    virtual std::tm LocalTime() const;

private:
    void SetProgressPosition(int position);

    std::vector<std::string> m_logLines;
    int m_selectedLine = -1;
    std::int32_t m_transferTotal = 0;
    int m_progressPosition = 0;
};

// "%s [%H:%M.%S]" as the stamped log line shows it.
std::string StampedLine(std::string_view text, const std::tm& localTime);

}  // namespace boxdeck
