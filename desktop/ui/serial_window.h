#pragma once
// The window's side of the serial transfer library: the host that turns the library's
// reports into the window messages 1025 and 1026, and the port set-up dialog SETUP shows.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "manager/zentro_manager.h"

class QWidget;

namespace boxdeck {

class CMainDialog;

class CWindowSerialHost final : public manager::IManagerHost {
public:
    explicit CWindowSerialHost(CMainDialog& window) : m_window(window) {}
    // From the library's thread: posted to the window, the text copied into the message.
    void PostManagerMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                            const std::string& text) override;
    // On the window's thread, inside SETUP.
    bool AskPortSettings(std::string& device, std::uint32_t& baud) override;

private:
    CMainDialog& m_window;
};

// Port (the machine's serial ports; any path may be typed) and rate; false for cancel.
bool RunSerialPortDialog(QWidget* parent, const QStringList& ports, const QList<quint32>& rates, QString& device,
                         quint32& baud);

}  // namespace boxdeck
