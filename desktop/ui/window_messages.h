#pragma once
// The window messages of the desk, carried as Qt events whose types are the message
// numbers: the page host's commands and focus moves, and the serial library's reports.
#include <QEvent>
#include <QString>
#include <cstdint>

namespace boxdeck {

inline constexpr int WM_PAGE_COMMAND = 1524;     // wparam: page index 0..5 or command id 1000..1034
inline constexpr int WM_PAGE_FOCUS = 1525;       // wparam: 0 next, 1 previous
inline constexpr int WM_TRANSFER_STATUS = 1025;  // text, lparam: status kind
inline constexpr int WM_TRANSFER_END = 1026;     // wparam 1 clears the transfer flag

inline constexpr int kPageCount = 6;
inline constexpr int kFirstCommandId = 1000;
inline constexpr int kLastCommandId = 1034;

class CWindowMessage : public QEvent {
public:
    CWindowMessage(int message, std::intptr_t wparam, std::intptr_t lparam, QString text = {})
        : QEvent(static_cast<QEvent::Type>(message)), wparam(wparam), lparam(lparam), text(std::move(text))
    {
    }

    int Message() const { return static_cast<int>(type()); }

    const std::intptr_t wparam;
    const std::intptr_t lparam;
    const QString text;  // the status text of message 1025, copied so the sender need not keep it
};

// Posts a message to `receiver`; safe from any thread.
void PostWindowMessage(QObject* receiver, int message, std::intptr_t wparam, std::intptr_t lparam, QString text = {});

}  // namespace boxdeck
