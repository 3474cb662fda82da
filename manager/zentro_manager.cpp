/*
 * Runs one YMODEM-1K send of an image file on a worker thread and reports to a host window through
 * posted messages. The manager object keeps the port settings and the host's transfer flag under
 * its own mutex. The worker gets its own copies of the settings and a shared pointer to Shared, so
 * it never touches the manager itself. SetParentInfo must come first, because ReadyToTransfer
 * refuses to start without a host. StopTransfer raises the shared stop flag, waits for Run to mark
 * the transfer ended, and joins the thread.
 */
#include "manager/zentro_manager.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "manager/serial_port.h"

namespace manager {

namespace {

// Values passed as the third argument of each status message: Total carries the file size, Done
// the acknowledged byte count, and End the result number.
constexpr int kKindNote = 0, kKindError = 1, kKindDone = 3, kKindTotal = 4, kKindEnd = 5;

// An open file that closes itself.
class CFileDescriptor {
public:
    // Takes ownership of the descriptor; a negative value, as OpenImage returns on failure, is
    // held but never closed. Copying is deleted so the descriptor is closed exactly once.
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

// Returns the text after the last '/', or the whole path when there is none; "dir/" yields an
// empty string.
std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/dev/ttyUSB0" -> 1, "/dev/ttyS3" -> 4: the digits that end the name, counted from one
// as serial ports are numbered for people. A name without digits is port 1.
std::uint16_t PortNumber(const std::string& device)
{
    // Walks back over trailing digits: for "/dev/ttyS3", start stops at '3', and stoi gives 3, so
    // the port is 4. More than four digits also gives port 1, which keeps stoi and the uint16_t
    // result in range.
    std::size_t start = device.size();
    while (start > 0 && device[start - 1] >= '0' && device[start - 1] <= '9')
        --start;
    if (start == device.size() || device.size() - start > 4)
        return 1;
    return static_cast<std::uint16_t>(std::stoi(device.substr(start)) + 1);
}

}  // namespace

// Owned jointly by the manager and the running worker, so a detached worker still has valid state
// after the manager is destroyed. The stop and connected flags are atomic and are read without the
// mutex.
struct CZentroManager::Shared {
    std::mutex mutex;   // everything below but the two flags
    std::condition_variable ended;
    IManagerHost* host = nullptr;
    unsigned statusMessage = 0;
    unsigned flagMessage = 0;
    bool running = false;
    TransferOutcome outcome;
    std::atomic<bool> stop{false};
    std::atomic<bool> connected{false};

    // The host is called outside the lock: it may call back into the library.
    void Post(bool flagMessageToo, int kind, const std::string& text)
    {
        // Copies the host and message ids under the lock. When flagMessageToo is set, the flag
        // message with value 1 goes before the status message.
        IManagerHost* to;
        unsigned status, flag;
        {
            const std::lock_guard lock(mutex);
            to = host;
            status = statusMessage;
            flag = flagMessage;
        }
        if (!to)
            return;
        if (flagMessageToo)
            to->PostManagerMessage(flag, 1, 0, {});
        to->PostManagerMessage(status, 0, kind, text);
    }
    void Report(int kind, const std::string& text) { Post(false, kind, text); }
};

CZentroManager::CZentroManager() : m_shared(std::make_shared<Shared>()) {}

CZentroManager::CZentroManager(const SenderLimits& limits) : m_limits(limits), m_shared(std::make_shared<Shared>()) {}

// StopTransfer waits at most kStopWaitMs. A worker still running after that has its host cleared,
// so its later Posts return at once.
CZentroManager::~CZentroManager()
{
    StopTransfer();
    if (m_worker.joinable()) {
        // A thread that would not end keeps what it uses and reports to no one.
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->host = nullptr;
        }
        m_worker.detach();
    }
}

// Each part is guarded by the mutex its readers use. The flag pointer is under m_mutex because
// ReadyToTransfer writes 1 through it there.
void CZentroManager::SetParentInfo(IManagerHost* host, unsigned statusMessage, unsigned flagMessage,
                                   volatile int* transferFlag)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->host = host;
        m_shared->statusMessage = statusMessage;
        m_shared->flagMessage = flagMessage;
    }
    const std::lock_guard lock(m_mutex);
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

// The host is asked outside both locks, with the current values as a starting point. New values
// are stored only when the device is non-empty and the baud rate is supported; otherwise the old
// pair stays.
void CZentroManager::DoIOConfig()
{
    IManagerHost* host;
    {
        const std::lock_guard lock(m_shared->mutex);
        host = m_shared->host;
    }
    std::string device;
    std::uint32_t baud;
    {
        const std::lock_guard lock(m_mutex);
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

// WaitForWorker(0) only polls. A thread that has ended but was never joined is joined here before
// a new one replaces it, since assigning over a joinable std::thread terminates. The stop flag is
// cleared and running is set before the thread starts, so LastOutcome reports a running transfer
// at once. A null path becomes an empty string, which stat then rejects.
int CZentroManager::ReadyToTransfer(int type, const char* path)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        if (!m_shared->host)
            return -1;
    }
    if (m_worker.joinable() && !WaitForWorker(0)) {
        Report(kKindError, "A transfer is running already; stop it first");
        return -1;
    }
    if (m_worker.joinable())
        m_worker.join();   // the last transfer has ended but nobody stopped it yet
    std::string device;
    std::uint32_t baud;
    {
        const std::lock_guard lock(m_mutex);
        device = m_device;
        baud = m_baud;
        if (m_transferFlag)
            *m_transferFlag = 1;
    }
    m_shared->stop = false;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->running = true;
    }
    m_worker = std::thread(&CZentroManager::Run, m_shared, m_limits, std::string(path ? path : ""), device, baud, type);
    return 0;
}

int CZentroManager::IsConnectedComport()
{
    return m_shared->connected ? 1 : 0;
}

// Returns true as soon as running is false; the predicate is checked before any wait, so 0 ms
// gives an immediate answer.
bool CZentroManager::WaitForWorker(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_shared->running; });
}

// The same stop flag is handed to the serial port and read by Run. It is cleared only after a
// successful join; after a timed-out wait it stays set for the thread left running.
int CZentroManager::StopTransfer()
{
    if (!m_worker.joinable())
        return 0;
    m_shared->stop = true;
    // A host that stops the transfer from inside a report must not wait for itself.
    if (m_worker.get_id() == std::this_thread::get_id())
        return 0;
    // The window waits here: every wait of the transfer ends within a second of the stop,
    // so this limit only guards against a thread stuck in the system.
    if (!WaitForWorker(kStopWaitMs)) {
        Report(kKindError, "The transfer did not end within " + std::to_string(kStopWaitMs / 1000) +
                               " s of the stop; it is left to end on its own");
        return -1;
    }
    m_worker.join();
    m_shared->stop = false;
    return 0;
}

// While the worker runs, this returns a running marker instead of the previous outcome.
TransferOutcome CZentroManager::LastOutcome() const
{
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->running)
        return TransferOutcome{kResultRunning, false, 0};
    return m_shared->outcome;
}

void CZentroManager::Report(int kind, const std::string& text)
{
    m_shared->Report(kind, text);
}

// A static function that works only on its arguments, so it never depends on the manager object.
// The End message with the result number is posted, together with the flag message, only when no
// stop was requested. The outcome is stored and running cleared under the lock before notify_all,
// so any waiter that wakes sees the final outcome.
void CZentroManager::Run(std::shared_ptr<Shared> shared, SenderLimits limits, std::string path, std::string device,
                         std::uint32_t baud, int type)
{
    TransferOutcome outcome;
    outcome.result = static_cast<int>(Transfer(*shared, limits, path, device, baud, type, outcome));
    // What happened on the line decides, not when the stop came: a receiver that had
    // acknowledged the whole file has it.
    if (!shared->stop)
        shared->Post(true, kKindEnd, std::to_string(outcome.result));
    else if (outcome.result == static_cast<int>(SendResult::Done))
        shared->Report(kKindNote, "The stop came after the receiver had the whole file");
    else if (outcome.result == static_cast<int>(SendResult::Stopped))
        shared->Report(kKindNote, "Transfer stopped; the receiver was told to cancel");
    {
        const std::lock_guard lock(shared->mutex);
        shared->outcome = outcome;
        shared->running = false;
    }
    shared->ended.notify_all();
}

// Refuses what is not a regular file before opening it (a FIFO or a device would block
// the open or the reads for good), and opens without blocking in case it was swapped.
static int OpenImage(const std::string& path, struct stat& info, std::string& why)
{
    if (::stat(path.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // Checks the opened descriptor again, because the path may name a different file by the time
    // open runs.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return -1;
    }
    return fd;
}

// Failures before the port opens return kResultNotStarted cast to SendResult. The outcome fields
// are filled only once a send has run.
SendResult CZentroManager::Transfer(Shared& shared, const SenderLimits& limits, const std::string& path,
                                    const std::string& device, std::uint32_t baud, int type,
                                    TransferOutcome& outcome)
{
    const auto notStarted = static_cast<SendResult>(kResultNotStarted);
    if (type != kTransferYmodem) {
        shared.Report(kKindError, "Unknown transfer type " + std::to_string(type));
        return notStarted;
    }
    struct stat info{};
    std::string why;
    const CFileDescriptor file(OpenImage(path, info, why));
    if (file.Get() < 0) {
        shared.Report(kKindError, "Cannot read the image file " + path + ": " + why);
        return notStarted;
    }
    // The host's progress total is a signed 32-bit count.
    if (info.st_size > INT32_MAX) {
        shared.Report(kKindError, "The image file " + path + " is larger than 2 GiB");
        return notStarted;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);

    CSerialPort port;
    // The port is given the flag that StopTransfer raises, so the port's waits can return kStopped
    // to the sender.
    port.SetStopFlag(&shared.stop);
    if (const int error = port.Open(device, baud); error != kPortOk) {
        shared.Report(kKindError, device + ": " + PortErrorText(error));
        return notStarted;
    }
    shared.connected = true;
    shared.Report(kKindTotal, std::to_string(size));
    shared.Report(kKindNote, "Port " + device + ", " + std::to_string(baud) + " baud, 8N1, no flow control");
    shared.Report(kKindNote, "Waiting for the receiver to ask for " + BaseName(path) + " (" + std::to_string(size) +
                                 " bytes, YMODEM-1K)");

    // Reports only when the whole percent changes. For example, with size 2048, done 1024 gives
    // 50, so there are at most 101 Done reports. An empty file never calls this, because SendData
    // has no blocks to send.
    int shownPercent = -1;
    const auto progress = [&](std::uint64_t done) {
        const int percent = size == 0 ? 100 : static_cast<int>(done * 100 / size);
        if (percent != shownPercent) {
            shownPercent = percent;
            shared.Report(kKindDone, std::to_string(done));
        }
    };
    // Retries reads interrupted by a signal. An error and the end of the file both return 0, which
    // SendData turns into FileError.
    const auto read = [&](std::uint8_t* buffer, std::size_t wanted) -> std::size_t {
        ssize_t n;
        do
            n = ::read(file.Get(), buffer, wanted);
        while (n < 0 && errno == EINTR);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    };
    CYmodemSender sender(port, limits);
    // The receiver stamps the file with its time and permissions; it is a plain file there.
    const FileInfo header{BaseName(path), size, static_cast<std::int64_t>(info.st_mtime),
                          static_cast<std::uint32_t>(S_IFREG | (info.st_mode & 0777))};
    const SendResult result = sender.Send(header, read, progress);
    outcome.batchEndConfirmed = sender.BatchEndConfirmed();
    outcome.resentBlocks = sender.ResentBlocks();
    // The port is closed before the final reports, and connected is cleared whatever the result
    // was.
    const int closed = port.Close();
    shared.connected = false;
    // Stopped gets no message here, because Run reports the stop once it sees the flag.
    if (result == SendResult::Done && sender.BatchEndConfirmed())
        shared.Report(kKindNote, "Transfer complete: " + std::to_string(size) + " bytes, " + SendResultText(result));
    else if (result == SendResult::Done)
        shared.Report(kKindNote, "Transfer complete: " + std::to_string(size) +
                                     " bytes, the receiver acknowledged the end of the file; it did not confirm "
                                     "the end of the batch");
    else if (result != SendResult::Stopped)
        shared.Report(kKindError, std::string("Transfer failed: ") + SendResultText(result));
    if (sender.ResentBlocks() > 0)
        shared.Report(kKindNote, std::to_string(sender.ResentBlocks()) + " blocks were sent again");
    if (closed != kPortOk)
        shared.Report(kKindError, device + ": " + PortErrorText(closed));
    return result;
}

}  // namespace manager
