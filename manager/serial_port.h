#pragma once
// The termios port layer, apart from the protocol.
//
// Open either takes the port completely (exclusive, raw, 8 data bits, no parity, one stop
// bit, no flow control, the rate asked for, its former settings kept) or leaves it as it
// found it and says why. Close, and the destructor, put the former settings back (and say
// when the port would not take them), give up the exclusive hold and close; a port that
// vanished meanwhile is only closed.
#include <atomic>
#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

#include "manager/serial_link.h"

namespace manager {

enum PortError {
    kPortOk = 0,
    kPortMissing = -1,        // no such device
    kPortBusy = -2,           // another program holds it
    kPortNoPermission = -3,
    kPortNotSerial = -4,      // the path is no terminal device
    kPortBadRate = -5,        // a rate the port or this layer does not take
    kPortOpenFailed = -6,     // anything else
    kPortNotRaw = -7,         // the port did not take raw 8N1 settings
    kPortNotRestored = -8,    // from Close: the former settings could not be put back
};

// Text for the operator, without a trailing full stop.
const char* PortErrorText(int error);

// 1200 up to 115200 and the faster rates adapters offer, up to 4000000.
const std::vector<std::uint32_t>& SupportedBaudRates();
bool IsSupportedBaudRate(std::uint32_t baud);

class CSerialPort final : public ISerialLink {
public:
    CSerialPort() = default;
    ~CSerialPort() override { Close(); }
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // kPortOk or a PortError; on error nothing of the port changed and nothing is held.
    int Open(const std::string& device, std::uint32_t baud);
    // kPortOk, or kPortNotRestored when the port kept other settings than it had before.
    int Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Reads end with kStopped while `*stop` is true; checked at least every 50 ms.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

    int Write(std::span<const std::uint8_t> data) override;
    int ReadByte(int timeoutMs, bool stopping = false) override;
    void DiscardInput() override;
    int WireTimeMs(std::size_t bytes) const override;

private:
    int FillBuffer(int timeoutMs, bool stopping);
    bool StopRequested() const { return m_stop && m_stop->load(); }

    int m_fd = -1;
    bool m_gone = false;
    termios m_saved{};
    std::uint32_t m_baud = 0;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_bufferPos = 0;
    const std::atomic<bool>* m_stop = nullptr;
};

}  // namespace manager
