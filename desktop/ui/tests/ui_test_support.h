#pragma once
// Helpers of the widget tests: serving posted events, clicking as the operator does and
// recording WM_PAGE_COMMAND.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <utility>
#include <vector>

#include "ui/my_tab_ctrl.h"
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

// Clicks the tab of `page`, then serves what the click posted.
inline void ShowPage(CMyTabCtrl& host, int page)
{
    QTest::mouseClick(&host, Qt::LeftButton, {}, host.TabRect(page).center());
    ServePosted();
}

// Clicks the button that sends `commandId`, then serves what the click posted.
inline void ClickCommand(CMyTabCtrl& host, int commandId)
{
    QAbstractButton* button = host.CommandButton(commandId);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ServePosted();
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
