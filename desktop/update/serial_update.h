#pragma once
// The serial update of the Update page: SETUP, FILE, RESET and the library's end report,
// driving the serial transfer library. The window and boxdeck-cli run the same flows;
// the window turns the library's reports into its messages 1025 and 1026, boxdeck-cli
// and the tests take them from a CQueuedManagerHost.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desk.h"
#include "manager/zentro_manager.h"

namespace boxdeck {

inline constexpr unsigned kTransferStatusMessage = 1025;
inline constexpr unsigned kTransferEndMessage = 1026;
inline constexpr const char* kSerialImageFilter = "Image Files(*.img)|*.img|All Files(*.*)|*.*|";

// The serial side of the desk: the library object and the flag it shares with the host.
struct CSerialDesk {
    manager::CZentroManager& manager;
    volatile int& transferFlag;
};

// Start-up: the host receives the library's reports; the Port and Baud Rate boxes show
// the library's settings; kind 5 runs OnSerialTransferEnd.
void StartSerialDesk(CDesk& desk, CSerialDesk& serial, manager::IManagerHost& host);
// The library's port number and rate into the desk's boxes, shown.
void RefreshComPortBoxes(CDesk& desk, CSerialDesk& serial);
// The "Port" box's text: the number for /dev/ttyS<number - 1>, else the device path.
std::string PortBoxText(std::uint16_t port, const std::string& device);
// SETUP: the library asks for port and rate, then the boxes show what it took.
void OnSerialSetup(CDesk& desk, CSerialDesk& serial);
// FILE: choose an image and start sending it; the window stays busy, with RESET usable,
// until the end report or RESET. False when the operator cancelled the choice.
bool OnSerialFile(CDesk& desk, CSerialDesk& serial);
// RESET: stop the transfer, reset the progress, give the pages back.
void OnSerialReset(CDesk& desk, CSerialDesk& serial);
// The end report (kind 5): forget the image, let the library finish, give the pages back.
void OnSerialTransferEnd(CDesk& desk, CSerialDesk& serial);
// The window goes away: a transfer that still holds its port stops first.
void OnSerialWindowClosing(CSerialDesk& serial);

// The machine's serial ports for the set-up dialog: ttyS*, ttyUSB* and ttyACM* under
// `devices` that exist, in name order with the numbers compared as numbers.
std::vector<std::string> ListSerialPorts(const std::filesystem::path& devices = "/dev");

// Reports of the library kept until the host's own thread delivers them to the operator
// (boxdeck-cli and tests; the window posts them as events instead).
class CQueuedManagerHost final : public manager::IManagerHost {
public:
    using PortQuestion = std::function<bool(std::string& device, std::uint32_t& baud)>;
    explicit CQueuedManagerHost(PortQuestion askPort) : m_askPort(std::move(askPort)) {}

    void PostManagerMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                            const std::string& text) override;
    bool AskPortSettings(std::string& device, std::uint32_t& baud) override;

    // Waits up to `waitMs` for a report, then hands every queued one to the operator:
    // 1025 to TransferStatus, 1026 to TransferEnd with `transferFlag`.
    void Deliver(COperator& op, volatile int& transferFlag, int waitMs);
    // The text of the last end report delivered (kind 5), if one was.
    const std::optional<std::string>& EndResult() const { return m_endResult; }

private:
    struct Message {
        unsigned message;
        std::intptr_t wparam, lparam;
        std::string text;
    };

    PortQuestion m_askPort;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Message> m_queue;
    std::optional<std::string> m_endResult;
};

}  // namespace boxdeck
