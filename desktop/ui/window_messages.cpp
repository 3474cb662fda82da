/*
 * Queues desk messages as Qt events for a receiver's event loop.
 */
#include "ui/window_messages.h"

#include <QCoreApplication>

namespace boxdeck {

void PostWindowMessage(QObject* receiver, int message, std::intptr_t wparam, std::intptr_t lparam, QString text)
{
    // A null receiver drops the message. Qt owns and deletes posted events.
    if (receiver)
        QCoreApplication::postEvent(receiver, new CWindowMessage(message, wparam, lparam, std::move(text)));
}

}  // namespace boxdeck
