#include "manager/zentro_manager.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "manager/serial_port.h"

namespace manager {

namespace {

constexpr int kKindNote = 0, kKindError = 1, kKindDone = 3, kKindTotal = 4, kKindEnd = 5;

// An open file that closes itself.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/dev/ttyUSB0" -> 1, "/dev/ttyS3" -> 4: the digits that end the name, counted from one
// as serial ports are numbered for people. A name without digits is port 1.
std::uint16_t PortNumber(const std::string& device)
{
    std::size_t start = device.size();
    while (start > 0 && device[start - 1] >= '0' && device[start - 1] <= '9')
        --start;
    if (start == device.size() || device.size() - start > 4)
        return 1;
    return static_cast<std::uint16_t>(std::stoi(device.substr(start)) + 1);
}

}  // namespace

CZentroManager::CZentroManager() = default;

CZentroManager::CZentroManager(const SenderLimits& limits) : m_limits(limits) {}

CZentroManager::~CZentroManager()
{
    StopTransfer();
}

void CZentroManager::SetParentInfo(IManagerHost* host, unsigned statusMessage, unsigned flagMessage,
                                   volatile int* transferFlag)
{
    const std::lock_guard lock(m_mutex);
    m_host = host;
    m_statusMessage = statusMessage;
    m_flagMessage = flagMessage;
    m_transferFlag = transferFlag;
}

int CZentroManager::GetComportInfo(std::uint16_t* port, std::uint32_t* baud)
{
    const std::lock_guard lock(m_mutex);
    if (port)
        *port = PortNumber(m_device);
    if (baud)
        *baud = m_baud;
    return 0;
}

std::string CZentroManager::PortDevice() const
{
    const std::lock_guard lock(m_mutex);
    return m_device;
}

void CZentroManager::DoIOConfig()
{
    IManagerHost* host;
    std::string device;
    std::uint32_t baud;
    {
        const std::lock_guard lock(m_mutex);
        host = m_host;
        device = m_device;
        baud = m_baud;
    }
    if (!host || !host->AskPortSettings(device, baud))
        return;
    if (device.empty()) {
        Report(kKindError, "No serial port was chosen; the settings stay as they were");
        return;
    }
    if (!IsSupportedBaudRate(baud)) {
        Report(kKindError, "Baud rate " + std::to_string(baud) + " is not supported; the settings stay as they were");
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_device = device;
    m_baud = baud;
}

int CZentroManager::ReadyToTransfer(int type, const char* path)
{
    if (m_running) {
        Report(kKindError, "A transfer is running already; stop it first");
        return -1;
    }
    std::string device;
    std::uint32_t baud;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_host)
            return -1;
        device = m_device;
        baud = m_baud;
        if (m_transferFlag)
            *m_transferFlag = 1;
    }
    if (m_worker.joinable())
        m_worker.join();   // the last transfer has ended but nobody stopped it yet
    m_stop = false;
    m_running = true;
    m_worker = std::thread(&CZentroManager::Run, this, std::string(path ? path : ""), device, baud, type);
    return 0;
}

int CZentroManager::IsConnectedComport()
{
    return m_connected ? 1 : 0;
}

int CZentroManager::StopTransfer()
{
    if (!m_worker.joinable())
        return 0;
    m_stop = true;
    // A host that stops the transfer from inside a report must not wait for itself.
    if (m_worker.get_id() == std::this_thread::get_id())
        return 0;
    m_worker.join();
    m_stop = false;
    return 0;
}

void CZentroManager::Report(int kind, const std::string& text)
{
    const std::lock_guard lock(m_mutex);
    if (m_host)
        m_host->PostManagerMessage(m_statusMessage, 0, kind, text);
}

void CZentroManager::Run(std::string path, std::string device, std::uint32_t baud, int type)
{
    const SendResult result = Transfer(path, device, baud, type);
    if (m_stop) {
        Report(kKindNote, "Transfer stopped; the receiver was told to cancel");
    } else {
        {
            const std::lock_guard lock(m_mutex);
            if (m_host)
                m_host->PostManagerMessage(m_flagMessage, 1, 0, {});
        }
        Report(kKindEnd, std::to_string(static_cast<int>(result)));
    }
    m_running = false;
}

SendResult CZentroManager::Transfer(const std::string& path, const std::string& device, std::uint32_t baud,
                                    int type)
{
    const auto notStarted = static_cast<SendResult>(kResultNotStarted);
    if (type != kTransferYmodem) {
        Report(kKindError, "Unknown transfer type " + std::to_string(type));
        return notStarted;
    }
    const CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        const char* why = file.Get() < 0 ? std::strerror(errno) : "not a regular file";
        Report(kKindError, "Cannot read the image file " + path + ": " + why);
        return notStarted;
    }
    // The host's progress total is a signed 32-bit count.
    if (info.st_size > INT32_MAX) {
        Report(kKindError, "The image file " + path + " is larger than 2 GiB");
        return notStarted;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);

    CSerialPort port;
    port.SetStopFlag(&m_stop);
    if (const int error = port.Open(device, baud); error != kPortOk) {
        Report(kKindError, device + ": " + PortErrorText(error));
        return notStarted;
    }
    m_connected = true;
    Report(kKindTotal, std::to_string(size));
    Report(kKindNote, "Port " + device + ", " + std::to_string(baud) + " baud, 8N1, no flow control");
    Report(kKindNote, "Waiting for the receiver to ask for " + BaseName(path) + " (" + std::to_string(size) +
                          " bytes, YMODEM-1K)");

    int shownPercent = -1;
    const auto progress = [&](std::uint64_t done) {
        const int percent = size == 0 ? 100 : static_cast<int>(done * 100 / size);
        if (percent != shownPercent) {
            shownPercent = percent;
            Report(kKindDone, std::to_string(done));
        }
    };
    const auto read = [&](std::uint8_t* buffer, std::size_t wanted) -> std::size_t {
        ssize_t n;
        do
            n = ::read(file.Get(), buffer, wanted);
        while (n < 0 && errno == EINTR);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    };
    CYmodemSender sender(port, m_limits);
    const SendResult result = sender.Send(BaseName(path), size, read, progress);
    port.Close();
    m_connected = false;
    if (result == SendResult::Done)
        Report(kKindNote, "Transfer complete: " + std::to_string(size) + " bytes, " + SendResultText(result));
    else if (result != SendResult::Stopped)
        Report(kKindError, std::string("Transfer failed: ") + SendResultText(result));
    return result;
}

}  // namespace manager
