#pragma once
// Helpers of the widget tests: serving posted events and recording WM_PAGE_COMMAND.
#include <QCoreApplication>
#include <QObject>
#include <utility>
#include <vector>

#include "ui/window_messages.h"

namespace boxdeck::test {

// Delivers everything posted so far (the page host posts its commands).
inline void ServePosted()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Stands in for the main window: keeps every WM_PAGE_COMMAND as (wparam, lparam).
class CCommandRecorder : public QObject {
public:
    std::vector<std::pair<std::intptr_t, std::intptr_t>> commands;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == static_cast<QEvent::Type>(WM_PAGE_COMMAND)) {
            const auto* message = static_cast<CWindowMessage*>(event);
            commands.emplace_back(message->wparam, message->lparam);
            return true;
        }
        return QObject::event(event);
    }
};

}  // namespace boxdeck::test
