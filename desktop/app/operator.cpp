/*
 * Keeps the operator's log and progress state and forwards each change to the OnLogAppended,
 * OnLogCleared and OnProgressChanged hooks. TransferStatus sorts the transfer callbacks by kind.
 * Notes, errors and unknown kinds become time-stamped lines marked N:, E: or U:. A total arms the
 * progress bar, and later done counts move it.
 */
#include "app/operator.h"

#include <charconv>
#include <cstdio>

#include "app/safe_text.h"

namespace boxdeck {

// Log lines carry receiver output, file names and header fields: their control bytes are
// shown escaped, so no line can clear a terminal, ring a bell or split itself in two.
void COperator::AppendLog(std::string_view text)
{
    m_logLines.push_back(EscapeControlBytes(text));
    // The new line becomes the selected one; AppendLogUnselected leaves the selection where it
    // was.
    m_selectedLine = static_cast<int>(m_logLines.size()) - 1;
    OnLogAppended(m_logLines.back(), true);
}

void COperator::AppendLogUnselected(std::string_view text)
{
    m_logLines.push_back(EscapeControlBytes(text));
    OnLogAppended(m_logLines.back(), false);
}

void COperator::AppendLogStamped(std::string_view text)
{
    AppendLog(StampedLine(text, LocalTime()));
}

void COperator::ClearLog()
{
    m_logLines.clear();
    m_selectedLine = -1;
    OnLogCleared();
}

void COperator::ResetProgress()
{
    SetProgressPosition(0);
    // A total of 0 marks no transfer as running, and UpdateProgress ignores done counts until a
    // new total arrives.
    m_transferTotal = 0;
}

void COperator::UpdateProgress(std::string_view doneText)
{
    if (m_transferTotal == 0)
        return;
    // The done count is unsigned decimal text; parsing stops at the first non-digit.
    unsigned long long done = 0;
    // If the text has no leading digits, done stays 0.
    std::from_chars(doneText.data(), doneText.data() + doneText.size(), done);
    // With done "512" and a total of 2048 the position is 25; the division is in double, so large
    // byte counts do not overflow.
    const double position = static_cast<double>(done) / m_transferTotal * 100.0;
    SetProgressPosition(static_cast<int>(position));
    // Pumping after each step keeps the window responsive during a long transfer.
    PumpPendingMessages();
}

void COperator::TransferStatus(std::string_view text, int kind)
{
    switch (kind) {
    case kStatusNote:
        AppendLogStamped("N: " + std::string(text));
        break;
    case kStatusError:
        AppendLogStamped("E: " + std::string(text));
        break;
    case kStatusProgress:
        if (m_transferTotal != 0)
            UpdateProgress(text);
        break;
    case kStatusTotal: {
        unsigned long total = 0;
        // A total that fails to parse stays 0, which leaves progress off.
        std::from_chars(text.data(), text.data() + text.size(), total);
        m_transferTotal = static_cast<std::int32_t>(total);
        break;
    }
    case kStatusEnd:
        if (onSerialTransferEnd)
            onSerialTransferEnd();
        break;
    default:
        AppendLogStamped("U: " + std::string(text));
        break;
    }
    // Every status, of any kind, pushes the fields to the window without reading them back.
    ExchangeData(false);
}

void COperator::TransferEnd(std::intptr_t wparam, volatile int& transferFlag)
{
    // Only a wparam of 1 clears the flag; any other value leaves it set.
    if (wparam == 1)
        transferFlag = 0;
}

std::tm COperator::LocalTime() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct rather than shared static storage.
    localtime_r(&now, &local);
    return local;
}

void COperator::SetProgressPosition(int position)
{
    m_progressPosition = position;
    OnProgressChanged(position);
}

std::string StampedLine(std::string_view text, const std::tm& localTime)
{
    char stamp[16];
    // "%H:%M.%S" puts a dot before the seconds, as in "sent [14:05.09]".
    std::strftime(stamp, sizeof stamp, "%H:%M.%S", &localTime);
    return std::string(text) + " [" + stamp + "]";
}

}  // namespace boxdeck
