#include "manager/serial_port.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace manager {

namespace {

constexpr int kSliceMs = 50;             // stop requests are seen at least this often
constexpr int kWriteStallMs = 10000;     // a line that takes nothing for this long is gone
constexpr int kDrainMs = 500;            // for the last bytes before the settings go back

using Clock = std::chrono::steady_clock;

constexpr std::pair<std::uint32_t, speed_t> kRates[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

bool SpeedFor(std::uint32_t baud, speed_t& speed)
{
    for (const auto& [rate, code] : kRates)
        if (rate == baud) {
            speed = code;
            return true;
        }
    return false;
}

int OpenErrorFor(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return kPortMissing;
    case EBUSY:
    case EWOULDBLOCK: return kPortBusy;
    case EACCES:
    case EPERM: return kPortNoPermission;
    case ENOTTY:
    case EISDIR: return kPortNotSerial;
    default: return kPortOpenFailed;
    }
}

bool IsGoneError(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO || error == EBADF || error == EPIPE;
}

// Whether the port holds the settings it had: the four flag words, the read timing and
// both speeds.
bool SameSettings(const termios& now, const termios& wanted)
{
    return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag && now.c_cflag == wanted.c_cflag &&
           now.c_lflag == wanted.c_lflag && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
           now.c_cc[VTIME] == wanted.c_cc[VTIME] && ::cfgetispeed(&now) == ::cfgetispeed(&wanted) &&
           ::cfgetospeed(&now) == ::cfgetospeed(&wanted);
}

// Whether the port is raw 8N1 at `speed` without flow control. Only these bits count:
// drivers commonly adjust others they do not support.
bool IsRaw(const termios& now, speed_t speed)
{
    constexpr tcflag_t kCooking = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    constexpr tcflag_t kInputMapping = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
    return (now.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) == CS8 && (now.c_cflag & CREAD) &&
           (now.c_lflag & kCooking) == 0 && (now.c_iflag & kInputMapping) == 0 && (now.c_oflag & OPOST) == 0 &&
           now.c_cc[VMIN] == 0 && now.c_cc[VTIME] == 0 && ::cfgetispeed(&now) == speed &&
           ::cfgetospeed(&now) == speed;
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kSliceMs));
}

}  // namespace

const char* PortErrorText(int error)
{
    switch (error) {
    case kPortOk: return "open";
    case kPortMissing: return "the serial port does not exist";
    case kPortBusy: return "the serial port is in use by another program";
    case kPortNoPermission: return "no permission to open the serial port";
    case kPortNotSerial: return "the path is not a serial port";
    case kPortBadRate: return "the serial port does not take this baud rate";
    case kPortNotRaw: return "the serial port did not take raw 8N1 settings";
    case kPortNotRestored: return "the serial port's former settings could not be put back";
    default: return "the serial port could not be opened";
    }
}

const std::vector<std::uint32_t>& SupportedBaudRates()
{
    static const std::vector<std::uint32_t> rates = [] {
        std::vector<std::uint32_t> list;
        for (const auto& rate : kRates)
            list.push_back(rate.first);
        return list;
    }();
    return rates;
}

bool IsSupportedBaudRate(std::uint32_t baud)
{
    speed_t unused;
    return SpeedFor(baud, unused);
}

int CSerialPort::Open(const std::string& device, std::uint32_t baud)
{
    Close();
    speed_t speed;
    if (!SpeedFor(baud, speed))
        return kPortBadRate;
    // Non-blocking: a modem line without carrier must not hold the open.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return OpenErrorFor(errno);
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        const int error = OpenErrorFor(errno);
        ::close(fd);
        return error;
    }
    // Both holds: the advisory lock other serial programs honour, and the terminal's own
    // exclusive mode (which stops every later open but root's).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return kPortBusy;
    }
    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::cfsetispeed(&raw, speed);
    ::cfsetospeed(&raw, speed);
    termios now{};
    if (::tcsetattr(fd, TCSANOW, &raw) != 0 || ::tcgetattr(fd, &now) != 0 || !IsRaw(now, speed)) {
        const bool rateRefused = ::cfgetospeed(&now) != speed || ::cfgetispeed(&now) != speed;
        ::tcsetattr(fd, TCSANOW, &saved);   // best effort: the port is given up either way
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return rateRefused ? kPortBadRate : kPortNotRaw;
    }
    // What waits in the input already stays: a receiver that is ready sends its 'C' once
    // and then only after a long pause.
    m_fd = fd;
    m_saved = saved;
    m_baud = baud;
    m_gone = false;
    m_buffer.clear();
    m_bufferPos = 0;
    return kPortOk;
}

int CSerialPort::Close()
{
    if (m_fd < 0)
        return kPortOk;
    int result = kPortOk;
    if (!m_gone) {
        // Let the last bytes (a cancel, say) leave before the old settings return; what a
        // slow line still holds then is dropped, so that closing does not wait for it.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        int queued = 0;
        while (::ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (queued > 0)
            ::tcflush(m_fd, TCOFLUSH);
        termios now{};
        if (::tcsetattr(m_fd, TCSANOW, &m_saved) != 0 || ::tcgetattr(m_fd, &now) != 0 || !SameSettings(now, m_saved))
            result = kPortNotRestored;
        ::ioctl(m_fd, TIOCNXCL);
    }
    ::close(m_fd);   // the advisory lock goes with the descriptor
    m_fd = -1;
    return result;
}

int CSerialPort::Write(std::span<const std::uint8_t> data)
{
    if (m_fd < 0 || m_gone)
        return kGone;
    auto stallDeadline = Clock::now() + std::chrono::milliseconds(kWriteStallMs);
    while (!data.empty()) {
        pollfd p{m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            break;
        if (ready > 0) {
            const ssize_t n = ::write(m_fd, data.data(), data.size());
            if (n > 0) {
                data = data.subspan(static_cast<std::size_t>(n));
                stallDeadline = Clock::now() + std::chrono::milliseconds(kWriteStallMs);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        if (Clock::now() >= stallDeadline)
            break;
    }
    if (data.empty())
        return 0;
    m_gone = true;
    return kGone;
}

// Reads what the line holds into the buffer: the count, 0 after `timeoutMs` of silence,
// or kGone / kStopped.
int CSerialPort::FillBuffer(int timeoutMs, bool stopping)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!stopping && StopRequested())
            return kStopped;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno != EINTR)
            return kGone;
        if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            std::uint8_t chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.assign(chunk, chunk + n);
                m_bufferPos = 0;
                return static_cast<int>(n);
            }
            // A hang-up with nothing left to read, or an adapter that vanished.
            if ((n < 0 && IsGoneError(errno)) || (n <= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))))
                return kGone;
        }
        if (Clock::now() >= deadline)
            return 0;
    }
}

int CSerialPort::ReadByte(int timeoutMs, bool stopping)
{
    if (m_fd < 0 || m_gone)
        return kGone;
    if (m_bufferPos >= m_buffer.size()) {
        const int filled = FillBuffer(timeoutMs, stopping);
        if (filled == kGone)
            m_gone = true;
        if (filled <= 0)
            return filled == 0 ? kTimeout : filled;
    }
    return m_buffer[m_bufferPos++];
}

// Ten bits a byte (8N1), rounded up.
int CSerialPort::WireTimeMs(std::size_t bytes) const
{
    if (m_baud == 0)
        return 0;
    return static_cast<int>((static_cast<std::uint64_t>(bytes) * 10 * 1000 + m_baud - 1) / m_baud);
}

void CSerialPort::DiscardInput()
{
    m_buffer.clear();
    m_bufferPos = 0;
    if (m_fd >= 0 && !m_gone)
        ::tcflush(m_fd, TCIFLUSH);
}

}  // namespace manager
