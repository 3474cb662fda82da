/*
 * Connects the Update page's serial controls to the serial transfer library. StartSerialDesk
 * registers the host and the end callback, and the handlers for SETUP, FILE, RESET and the end
 * report each change desk.state and then pass it through ExchangeData(false). CQueuedManagerHost
 * lets reports from the library be posted into a locked queue, which Deliver drains on the host's
 * own thread. ListSerialPorts supplies the device list for the set-up dialog.
 */
#include "update/serial_update.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/safe_text.h"
#include "update/image_header.h"

namespace boxdeck {

void StartSerialDesk(CDesk& desk, CSerialDesk& serial, manager::IManagerHost& host)
{
    serial.manager.SetParentInfo(&host, kTransferStatusMessage, kTransferEndMessage, &serial.transferFlag);
    // The lambda holds references to desk and serial, so both must outlive the callback stored in
    // desk.op.
    desk.op.onSerialTransferEnd = [&desk, &serial] { OnSerialTransferEnd(desk, serial); };
    RefreshComPortBoxes(desk, serial);
}

void RefreshComPortBoxes(CDesk& desk, CSerialDesk& serial)
{
    std::uint16_t port = 0;
    std::uint32_t baud = 0;
    serial.manager.GetComportInfo(&port, &baud);
    desk.state.comPort = port;
    desk.state.comPortDevice = serial.manager.PortDevice();
    desk.state.baudRate = baud;
    desk.op.ExchangeData(false);
}

std::string PortBoxText(std::uint16_t port, const std::string& device)
{
    // The serial ports' usual names show as the port's number; any other path as itself,
    // since its number would name no port.
    if (device.empty() || device == "/dev/ttyS" + std::to_string(port - 1))
        return std::to_string(port);
    // Reached when the port is 1 and the device is /dev/ttyUSB0, or when the port is 0, since port
    // is promoted to int and /dev/ttyS-1 matches no device. Port 3 with /dev/ttyS2 returns "3"
    // above.
    return device;
}

void OnSerialSetup(CDesk& desk, CSerialDesk& serial)
{
    serial.manager.DoIOConfig();
    RefreshComPortBoxes(desk, serial);
}

bool OnSerialFile(CDesk& desk, CSerialDesk& serial)
{
    const std::optional<std::string> path = desk.op.ChooseOpenFile(kSerialImageFilter);
    if (!path)
        return false;
    // Any file may go over the line, but an update image whose data no longer matches its
    // checksum would reach the flash damaged.
    if (const ImageCrcCheck crc = CheckImageCrc(*path); crc.verdict == ImageCrcCheck::Verdict::Damaged) {
        // Only a damaged checksum stops the send; an image with no checksum, or one whose checksum
        // cannot be read, still goes ahead.
        desk.op.AppendLog("Error: \"" + EscapeControlBytes(*path) + "\": " + DescribeImageCrc(crc) + ": nothing was sent");
        return false;
    }
    desk.state.serialImagePath = *path;
    desk.op.AppendLog("---> " + *path);
    desk.op.ExchangeData(false);
    // Reset to 0 before the library starts, because SetParentInfo gave the library this flag's
    // address.
    serial.transferFlag = 0;
    serial.manager.ReadyToTransfer(manager::kTransferYmodem, path->c_str());
    desk.op.AppendLog("");
    desk.op.AppendLog("----> for exit, Click the RESET Button");
    // The page stays busy until EndSerialTransfer runs, from either RESET or the end report.
    desk.op.SetBusy(true);
    desk.state.resetEnabled = true;
    desk.op.ExchangeData(false);
    return true;
}

// Back to idle: pages usable, arrow cursor, RESET off.
static void EndSerialTransfer(CDesk& desk)
{
    // Clears the image path and RESET and shows them before the busy state ends.
    desk.state.serialImagePath.clear();
    desk.state.resetEnabled = false;
    desk.op.ExchangeData(false);
    desk.op.SetBusy(false);
}

void OnSerialReset(CDesk& desk, CSerialDesk& serial)
{
    serial.manager.StopTransfer();
    // Only RESET clears the progress; the end report leaves the last progress shown.
    desk.op.ResetProgress();
    EndSerialTransfer(desk);
}

void OnSerialTransferEnd(CDesk& desk, CSerialDesk& serial)
{
    serial.manager.StopTransfer();
    EndSerialTransfer(desk);
}

void OnSerialWindowClosing(CSerialDesk& serial)
{
    if (serial.manager.IsConnectedComport())
        serial.manager.StopTransfer();
}

std::vector<std::string> ListSerialPorts(const std::filesystem::path& devices)
{
    struct Port {
        std::string prefix;
        long number;
        std::string path;
    };
    std::vector<Port> ports;
    std::error_code error;
    // If devices cannot be opened, error is set and the loop sees no entries, so the list is
    // empty.
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        const std::string name = entry.path().filename().string();
        for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            const std::string_view p(prefix);
            // Requires the prefix followed by one or more digits and nothing else: ttyS0 and
            // ttyUSB12 count, but ttyS, ttySx and ttyUSB0.lock do not.
            if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
                name.find_first_not_of("0123456789", p.size()) == std::string::npos) {
                ports.push_back({std::string(p), std::strtol(name.c_str() + p.size(), nullptr, 10), entry.path().string()});
            }
        }
    }
    // Orders by prefix text first (ttyACM, then ttyS, then ttyUSB) and then by number, so ttyS2
    // comes before ttyS10.
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
    });
    std::vector<std::string> paths;
    for (const Port& port : ports)
        paths.push_back(port.path);
    return paths;
}

void CQueuedManagerHost::PostManagerMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                                            const std::string& text)
{
    const std::lock_guard lock(m_mutex);
    // notify_all wakes a Deliver that is waiting for a report.
    m_queue.push_back({message, wparam, lparam, text});
    m_arrived.notify_all();
}

bool CQueuedManagerHost::AskPortSettings(std::string& device, std::uint32_t& baud)
{
    // Without a question callback, the port settings are refused.
    return m_askPort && m_askPort(device, baud);
}

void CQueuedManagerHost::Deliver(COperator& op, volatile int& transferFlag, int waitMs)
{
    std::deque<Message> taken;
    {
        std::unique_lock lock(m_mutex);
        // Returns as soon as a report is queued, otherwise after waitMs. The queue is then swapped
        // out whole, so posting can continue while these reports are handled.
        m_arrived.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_queue.empty(); });
        taken.swap(m_queue);
    }
    // Handled outside the lock: the end report stops the library, which waits for its thread.
    for (const Message& m : taken) {
        if (m.message == kTransferStatusMessage) {
            // The end report's text is stored first, so EndResult already holds it while
            // TransferStatus runs.
            if (m.lparam == kStatusEnd)
                m_endResult = m.text;
            op.TransferStatus(m.text, static_cast<int>(m.lparam));
        } else if (m.message == kTransferEndMessage) {
            op.TransferEnd(m.wparam, transferFlag);
        }
    }
}

}  // namespace boxdeck
