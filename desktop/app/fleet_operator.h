#pragma once
// The operator of one receiver in a fleet: its lines carry the receiver's address in
// brackets and meet the other receivers' lines on one output, whole; its log is its own
// (the report keeps it); questions get the answer given up front; there is no window.
#include <cstdio>
#include <mutex>
#include <string>

#include "app/operator.h"

namespace boxdeck {

// Where the lines of a fleet's receivers meet: each line is written whole.
class CFleetOutput {
public:
    CFleetOutput(std::FILE* out, std::FILE* progressOut) : m_out(out), m_progressOut(progressOut) {}
    void Line(std::string_view prefix, std::string_view text);
    void ProgressLine(std::string_view prefix, std::string_view text);

private:
    void Write(std::FILE* to, std::string_view prefix, std::string_view text);

    std::mutex m_mutex;
    std::FILE* m_out;
    std::FILE* m_progressOut;
};

class CFleetOperator final : public COperator {
public:
    // `prefix` starts every line ("[198.18.0.11] "), empty for none.
    CFleetOperator(CFleetOutput& output, std::string prefix, bool assumeYes);

    void PumpPendingMessages() override {}
    // A box becomes log lines ("Info: …"), unless it only repeats the line just logged.
    void MessageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption) override;
    std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile(std::string_view, std::string_view) override { return std::nullopt; }
    std::optional<std::string> BrowseFolder(std::string_view) override { return std::nullopt; }
    void SetBusy(bool) override {}
    void ExchangeData(bool) override {}

protected:
    void OnLogAppended(const std::string& line, bool selected) override;
    // One line per tenth of a transfer: many receivers' bars cannot share one terminal line.
    void OnProgressChanged(int position) override;

private:
    CFleetOutput& m_output;
    std::string m_prefix;
    bool m_assumeYes;
    int m_lastTenth = -1;
};

}  // namespace boxdeck
