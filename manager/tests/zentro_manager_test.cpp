// The whole library against Debian's rb (lrzsz) on a pseudo-terminal pair: what the
// receiver stored, what the host was told, and what is left held afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "manager/serial_port.h"
#include "manager/zentro_manager.h"
#include "pty_pair.h"

namespace manager {
namespace {

using test::CPtyCable;
using test::CReceiverProcess;
namespace fs = std::filesystem;

// Message numbers given to SetParentInfo. As the tests below read them, status reports come under
// kStatus with the report kind in lparam: 0 information, 1 error, 3 progress, 4 size and 5 the end
// report with its result code. kFlag comes with wparam 1.
constexpr unsigned kStatus = 1025, kFlag = 1026;

// Records every posted message under a mutex and wakes anyone waiting. Reports can come from a
// thread other than the test's, which is why WaitFor blocks on a condition variable. It answers
// port questions from answerDevice and answerBaud.
class CRecordingHost final : public IManagerHost {
public:
    struct Message {
        unsigned message;
        std::intptr_t wparam, lparam;
        std::string text;
    };

    void PostManagerMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                            const std::string& text) override
    {
        const std::lock_guard lock(m_mutex);
        m_messages.push_back({message, wparam, lparam, text});
        m_changed.notify_all();
    }
    bool AskPortSettings(std::string& device, std::uint32_t& baud) override
    {
        // Every question is counted, including ones the host cancels.
        ++asked;
        // An empty answerDevice plays an operator who cancels. Returning false leaves device and
        // baud untouched.
        if (!answerDevice)
            return false;
        device = *answerDevice;
        baud = answerBaud;
        return true;
    }

    // The text of the first status report of `kind`, waiting up to `timeoutMs` for it.
    std::optional<std::string> WaitFor(int kind, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        std::optional<std::string> found;
        // The predicate is checked once before any waiting, so a report that came earlier is found
        // at once. It stores its find each time, so on wake-up or timeout `found` holds the first
        // matching text or nothing.
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return (found = Find(kind)).has_value(); });
        return found;
    }
    std::vector<std::string> Texts(int kind)
    {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> texts;
        for (const Message& m : m_messages)
            if (m.message == kStatus && m.lparam == kind)
                texts.push_back(m.text);
        return texts;
    }
    std::string AllText()
    {
        const std::lock_guard lock(m_mutex);
        std::string all;
        for (const Message& m : m_messages)
            all += std::to_string(m.message) + "/" + std::to_string(m.lparam) + ": " + m.text + "\n";
        return all;
    }
    // Index of the flag message and of the end report in arrival order (-1: none).
    std::pair<int, int> FlagAndEndOrder()
    {
        // Later matches overwrite earlier ones, so these are the last flag and the last end
        // report. For example, a flag at 2 and an end report at 7 give {2, 7}.
        const std::lock_guard lock(m_mutex);
        int flag = -1, end = -1;
        for (int i = 0; i < static_cast<int>(m_messages.size()); ++i) {
            if (m_messages[i].message == kFlag && m_messages[i].wparam == 1)
                flag = i;
            if (m_messages[i].message == kStatus && m_messages[i].lparam == 5)
                end = i;
        }
        return {flag, end};
    }

    int asked = 0;
    std::optional<std::string> answerDevice;
    std::uint32_t answerBaud = 115200;

private:
    // Called only with m_mutex already held by WaitFor, so it takes no lock of its own.
    std::optional<std::string> Find(int kind) const
    {
        for (const Message& m : m_messages)
            if (m.message == kStatus && m.lparam == kind)
                return m.text;
        return std::nullopt;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
};

// True when any text contains `part` as a substring. An empty list gives false.
bool Contains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

// A cable, a host, the library and rb of its own, for transfers that run side by side.
struct CSoloLine {
    // Members are built in declaration order: cable, host, flag, manager, rbLog, rb. The body
    // wires the manager to the host, points the host at this cable, lets DoIOConfig fetch the port
    // through the host, and only then starts rb on the receiver end. Members are destroyed in
    // reverse, so rb goes first and the host outlives the manager.
    CSoloLine(test::ReceiverEnd end, const fs::path& folder, const std::string& logName)
        : cable(end), rbLog((folder / logName).string())
    {
        manager.SetParentInfo(&host, kStatus, kFlag, &flag);
        host.answerDevice = cable.SenderPath();
        manager.DoIOConfig();
        rb = std::make_unique<CReceiverProcess>(std::vector<std::string>{"rb", "-b", "-y"}, cable.ReceiverFd(),
                                                (folder / "received").string(), rbLog);
    }
    std::string Log() { return host.AllText() + test::ReadWholeFile(rbLog); }

    CPtyCable cable;
    CRecordingHost host;
    // The manager is given this flag's address. After ReadyToTransfer accepts a file, the flag is
    // expected to be 1.
    volatile int flag = 0;
    CZentroManager manager;
    std::string rbLog;
    std::unique_ptr<CReceiverProcess> rb;
};

class ManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name uses the process id and the test name, so runs side by side never share
        // files. Leftovers from an earlier run are removed first.
        m_folder = fs::temp_directory_path() / ("manager-test-" + std::to_string(::getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "received");
        ASSERT_TRUE(m_cable.Ok());
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes `size` pseudo-random bytes seeded by the size, so each size gives the same content
    // every time. The size in the name keeps parallel transfers apart. A size of 0 gives an empty
    // file.
    std::string MakeImage(std::size_t size)
    {
        std::string data(size, '\0');
        std::mt19937 random(static_cast<unsigned>(size));
        for (char& c : data)
            c = static_cast<char>(random());
        const fs::path path = m_folder / ("image-" + std::to_string(size) + ".img");
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        // A time and permissions the receiver would not make up itself.
        const timespec times[2] = {{kImageTime, 0}, {kImageTime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        ::chmod(path.c_str(), 0640);
        return path.string();
    }

    // The manager pointed at the cable's sender end (through the host, as SETUP does).
    void Connect(CZentroManager& manager)
    {
        // The host's answer becomes the manager's port only through DoIOConfig, so the device must
        // be set before that call.
        manager.SetParentInfo(&m_host, kStatus, kFlag, &m_flag);
        m_host.answerDevice = m_cable.SenderPath();
        manager.DoIOConfig();
    }

    std::unique_ptr<CReceiverProcess> StartRb()
    {
        // rb writes into the received folder and logs to rb.log, which RbLog reads for failure
        // output.
        return std::make_unique<CReceiverProcess>(std::vector<std::string>{"rb", "-b", "-y"}, m_cable.ReceiverFd(),
                                                  (m_folder / "received").string(), (m_folder / "rb.log").string());
    }

    std::string RbLog() { return test::ReadWholeFile((m_folder / "rb.log").string()); }

    // An 8 MiB transfer to rb that has got past its first block.
    std::unique_ptr<CReceiverProcess> StartLongTransfer(CZentroManager& manager)
    {
        // A progress report (kind 3) within 20 s shows the transfer has started moving data. A
        // second ReadyToTransfer during it must return -1.
        Connect(manager);
        const std::string image = MakeImage(8u * 1024 * 1024);
        auto rb = StartRb();
        EXPECT_EQ(manager.ReadyToTransfer(kTransferYmodem, image.c_str()), 0);
        EXPECT_TRUE(m_host.WaitFor(3, 20000)) << m_host.AllText() << RbLog();
        EXPECT_EQ(manager.ReadyToTransfer(kTransferYmodem, image.c_str()), -1) << "one transfer at a time";
        return rb;
    }

    static constexpr time_t kImageTime = 1700000000;

    fs::path m_folder;
    CPtyCable m_cable;
    CRecordingHost m_host;
    volatile int m_flag = 0;
};

// rb stores the file under the name of block 0 and cuts the padding by its size field.
// Each size has a cable and an rb of its own; they run side by side, since rb pauses a
// second between the end of a file and its question for the next.
TEST_F(ManagerTest, ReceiverStoresEverySizeByteForByte)
{
    // Each call builds its own cable, host, manager and rb, so several sizes can run at once
    // without sharing a line.
    const auto sendOnce = [this](std::size_t size) {
        SCOPED_TRACE("size " + std::to_string(size));
        CSoloLine solo(test::ReceiverEnd::Socket, m_folder, "rb-" + std::to_string(size) + ".log");
        ASSERT_TRUE(solo.cable.Ok());
        // These bind to CSoloLine's six members in declaration order.
        auto& [cable, host, flag, manager, rbLog, rb] = solo;
        const std::string image = MakeImage(size);

        ASSERT_EQ(manager.ReadyToTransfer(kTransferYmodem, image.c_str()), 0);
        EXPECT_EQ(flag, 1);
        // An end report of "0" means success.
        const std::optional<std::string> end = host.WaitFor(5, 60000);
        ASSERT_TRUE(end) << solo.Log();
        EXPECT_EQ(*end, "0") << solo.Log();
        EXPECT_EQ(rb->Wait(10000), 0) << solo.Log();
        const fs::path receivedPath = m_folder / "received" / fs::path(image).filename();
        const std::string received = test::ReadWholeFile(receivedPath.string());
        // Padding is cut by the size field. For example, a 1-byte file goes out in a 128-byte
        // block and is stored as 1 byte.
        EXPECT_EQ(received.size(), size);
        EXPECT_TRUE(received == test::ReadWholeFile(image)) << "the received bytes differ";
        struct stat stamp{};
        ASSERT_EQ(::stat(receivedPath.c_str(), &stamp), 0);
        EXPECT_EQ(stamp.st_mtime, kImageTime) << "block 0 carries the file's time";
        EXPECT_EQ(stamp.st_mode & 0777, 0640u) << "block 0 carries the file's permissions";

        // The size report comes exactly once with the total. The last progress report must equal
        // it. Size 0 skips the progress check because no data block is sent.
        EXPECT_EQ(host.Texts(4), std::vector<std::string>{std::to_string(size)});
        if (size > 0) {
            ASSERT_FALSE(host.Texts(3).empty());
            EXPECT_EQ(host.Texts(3).back(), std::to_string(size));
        }
        EXPECT_TRUE(Contains(host.Texts(0), "Transfer complete")) << host.AllText();
        EXPECT_TRUE(host.Texts(1).empty()) << host.AllText();
        const auto [flagAt, endAt] = host.FlagAndEndOrder();
        // The flag message must come before the end report. With none, flagAt is -1 and this
        // fails.
        EXPECT_TRUE(flagAt >= 0 && flagAt < endAt) << "message 1026 comes before the end report";
        // Even after a successful end, StopTransfer is what releases the port.
        manager.StopTransfer();   // what the host does on the end report
        EXPECT_EQ(manager.IsConnectedComport(), 0);
    };
    std::vector<std::thread> transfers;
    // Sizes sit around block edges: 127/128 for the 128-byte block and 1023/1024/1025 for the 1
    // KiB block. 8 MiB + 3 leaves a short tail.
    for (const std::size_t size : {0u, 1u, 127u, 128u, 1023u, 1024u, 1025u, 8u * 1024 * 1024 + 3})
        transfers.emplace_back(sendOnce, size);
    for (std::thread& transfer : transfers)
        transfer.join();
}

// rb on a terminal, as on a receiver's console: its flush as it ends throws away its last
// ACK, and its flush after every ACK races the next block. The file counts as delivered
// once the receiver acknowledged its end; the transfer must end soon after its last byte.
TEST_F(ManagerTest, ReceiverOnATerminalEndsSoonAfterItsLastByte)
{
    const auto sendOnce = [this](std::size_t size) {
        SCOPED_TRACE("size " + std::to_string(size));
        CSoloLine solo(test::ReceiverEnd::Terminal, m_folder, "rb-tty-" + std::to_string(size) + ".log");
        ASSERT_TRUE(solo.cable.Ok());
        auto& [cable, host, flag, manager, rbLog, rb] = solo;
        const std::string image = MakeImage(size);

        ASSERT_EQ(manager.ReadyToTransfer(kTransferYmodem, image.c_str()), 0);
        const std::optional<std::string> end = host.WaitFor(5, 90000);
        const auto endedAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(end) << solo.Log();
        EXPECT_EQ(*end, "0") << solo.Log();
        // The end report must come within 4 s of the last byte the cable passed to the receiver. A
        // wait for an ACK that rb's flush threw away would break this.
        EXPECT_LT(endedAt - cable.LastToReceiver(), std::chrono::seconds(4)) << host.AllText();
        EXPECT_EQ(rb->Wait(10000), 0) << solo.Log();
        EXPECT_TRUE(test::ReadWholeFile((m_folder / "received" / fs::path(image).filename()).string()) ==
                    test::ReadWholeFile(image))
            << "the received bytes differ";
        EXPECT_TRUE(Contains(host.Texts(0), "Transfer complete")) << host.AllText();
        EXPECT_TRUE(host.Texts(1).empty()) << host.AllText();
        manager.StopTransfer();
    };
    std::vector<std::thread> transfers;
    for (const std::size_t size : {0u, 1u, 128u, 1025u, 1024u * 1024u})
        transfers.emplace_back(sendOnce, size);
    for (std::thread& transfer : transfers)
        transfer.join();
}

TEST_F(ManagerTest, StopMidTransferCancelsTheReceiverAndFreesThePort)
{
    // Watches the sender end's terminal settings. Changes() must be empty after the stop, meaning
    // the settings were put back.
    const test::CTerminalWatch watch(m_cable.SenderPath());
    ASSERT_TRUE(watch.Ok());
    CZentroManager manager;
    auto rb = StartLongTransfer(manager);
    EXPECT_NE(manager.IsConnectedComport(), 0);

    // StopTransfer must return within 2 s, not after the 8 MiB transfer would finish.
    const auto start = std::chrono::steady_clock::now();
    manager.StopTransfer();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(manager.IsConnectedComport(), 0);
    // As read here, Wait returns -1 when rb has not exited in time. A non-zero exit status
    // afterwards shows rb ended on a cancel.
    EXPECT_NE(rb->Wait(5000), -1) << "the receiver did not see CAN CAN\n" << RbLog();
    EXPECT_NE(rb->Wait(0), 0);
    EXPECT_FALSE(m_host.WaitFor(5, 200)) << "a stopped transfer sends no end report";
    EXPECT_TRUE(Contains(m_host.Texts(0), "stopped"));

    EXPECT_EQ(watch.Changes(), "") << "the port's settings were not put back";
    CSerialPort again;
    EXPECT_EQ(again.Open(m_cable.SenderPath(), 115200), kPortOk) << "the port is still held";
}

// Bytes from the receiver's end of the cable: `count` of them, or what came within 5 s.
std::string ReadFromSender(int fd, std::size_t count)
{
    // Gives up after 500 tries, sleeping 10 ms after each empty one, about 5 s in all.
    // MSG_DONTWAIT keeps each recv from blocking. Asking for no more than the bytes still missing
    // leaves the next block unread for the next call.
    std::string got;
    for (int i = 0; i < 500 && got.size() < count; ++i) {
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), MSG_DONTWAIT);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
}

// The operator stops while the receiver's ACK of the EOT is on its way: the receiver has
// the file, so the transfer counts as delivered, and the receiver's batch is closed
// instead of cancelled.
TEST_F(ManagerTest, AStopThatComesAfterTheFileArrivedLosesNothing)
{
    // The test plays the receiver by hand: 'C' asks for block 0, ACK then 'C' asks for the data,
    // ACK accepts it, and 0x04 is the EOT. 133 bytes is 3 header bytes, 128 of payload and 2 of
    // CRC. A 100-byte file fits one short block.
    CZentroManager manager;
    Connect(manager);
    const std::string image = MakeImage(100);
    ASSERT_EQ(manager.ReadyToTransfer(kTransferYmodem, image.c_str()), 0);
    const int line = m_cable.ReceiverFd();
    const auto answer = [line](const std::string& bytes) {
        ASSERT_EQ(::send(line, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    };
    answer("C");
    ASSERT_EQ(ReadFromSender(line, 133).size(), 133u) << "block 0";
    answer("\x06" "C");
    ASSERT_EQ(ReadFromSender(line, 133).size(), 133u) << "the data block";
    answer("\x06");
    ASSERT_EQ(ReadFromSender(line, 1), "\x04") << "EOT";

    // StopTransfer runs on its own thread so the test can still answer the line while the stop is
    // pending.
    std::thread stopper([&] { manager.StopTransfer(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the stop is in
    answer("\x06");
    const std::string closing = ReadFromSender(line, 133);
    stopper.join();
    ASSERT_EQ(closing.size(), 133u) << "the empty block 0, no CAN CAN";
    // SOH, block number 0 and its complement 0xFF open the empty closing block.
    EXPECT_EQ(closing.substr(0, 3), std::string("\x01\x00\xff", 3));
    EXPECT_EQ(manager.LastOutcome().result, 0);
    EXPECT_TRUE(Contains(m_host.Texts(0), "Transfer complete: 100 bytes")) << m_host.AllText();
    EXPECT_TRUE(Contains(m_host.Texts(0), "The stop came after the receiver had the whole file")) << m_host.AllText();
    EXPECT_FALSE(Contains(m_host.Texts(0), "Transfer stopped")) << m_host.AllText();
    // A timeout of 0 only checks for an end report already posted.
    EXPECT_FALSE(m_host.WaitFor(5, 0)) << "a stopped transfer sends no end report";
}

TEST_F(ManagerTest, UnpluggedAdapterEndsWithAnError)
{
    CZentroManager manager;
    auto rb = StartLongTransfer(manager);
    // The cable goes away mid-transfer. The end report carries PortGone's number, and the error
    // text says the port went away.
    m_cable.Unplug();
    const std::optional<std::string> end = m_host.WaitFor(5, 60000);
    ASSERT_TRUE(end) << m_host.AllText();
    EXPECT_EQ(*end, std::to_string(static_cast<int>(SendResult::PortGone)));
    EXPECT_TRUE(Contains(m_host.Texts(1), "went away")) << m_host.AllText();
    manager.StopTransfer();
    EXPECT_EQ(manager.IsConnectedComport(), 0);
}

TEST_F(ManagerTest, SilentReceiverTimesOutAndLeavesNothingHeld)
{
    // No rb runs here, and the small limits let the no-receiver end arrive within the 5 s wait.
    CZentroManager manager(SenderLimits{300, 200, 3});
    Connect(manager);
    const std::string image = MakeImage(1000);
    ASSERT_EQ(manager.ReadyToTransfer(kTransferYmodem, image.c_str()), 0);
    const std::optional<std::string> end = m_host.WaitFor(5, 5000);
    ASSERT_TRUE(end) << m_host.AllText();
    EXPECT_EQ(*end, std::to_string(static_cast<int>(SendResult::NoReceiver)));
    EXPECT_TRUE(Contains(m_host.Texts(1), "never asked")) << m_host.AllText();
    manager.StopTransfer();
    CSerialPort again;
    EXPECT_EQ(again.Open(m_cable.SenderPath(), 115200), kPortOk);
}

TEST_F(ManagerTest, BadInputEndsWithAClearError)
{
    // Closed at first. It opens the port only in the busy case and is closed after every case, so
    // the next case finds the line free.
    CSerialPort holder;   // another program that has the port
    const std::string image = MakeImage(100);
    // Opening a FIFO for reading waits for a writer: it must be refused, not opened.
    const std::string fifo = (m_folder / "pipe.img").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string device;
        std::string image;
        bool portHeld;
        const char* error;
    } cases[] = {
        {"missing port", "/dev/ttyUSB-unplugged", image, false, "does not exist"},
        {"busy port", m_cable.SenderPath(), image, true, "in use"},
        {"unreadable file", m_cable.SenderPath(), (m_folder / "no-such.img").string(), false,
         "Cannot read the image file"},
        {"a FIFO", m_cable.SenderPath(), fifo, false, "pipe.img: not a regular file"},
        {"a device", m_cable.SenderPath(), "/dev/zero", false, "/dev/zero: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.portHeld) {
            ASSERT_EQ(holder.Open(m_cable.SenderPath(), 115200), kPortOk);
        }
        CRecordingHost host;
        host.answerDevice = c.device;
        CZentroManager manager;
        manager.SetParentInfo(&host, kStatus, kFlag, &m_flag);
        manager.DoIOConfig();
        // ReadyToTransfer accepts even bad input. The failure comes later as an end report of
        // kResultNotStarted, with the reason in an error report.
        ASSERT_EQ(manager.ReadyToTransfer(kTransferYmodem, c.image.c_str()), 0);
        const std::optional<std::string> end = host.WaitFor(5, 5000);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, std::to_string(kResultNotStarted));
        EXPECT_TRUE(Contains(host.Texts(1), c.error)) << host.AllText();
        manager.StopTransfer();
        EXPECT_EQ(manager.IsConnectedComport(), 0);
        holder.Close();
    }
}

// A host that asks the library about the port from inside a report: the library reports
// outside its locks, so this neither deadlocks nor loses the end report.
TEST_F(ManagerTest, AHostMayCallBackFromAReport)
{
    // On every report it calls back into the library before recording it. If the library posted
    // while holding a lock those calls also take, this would deadlock.
    class CCallingBackHost final : public IManagerHost {
    public:
        CCallingBackHost(CZentroManager& library, CRecordingHost& log) : m_library(library), m_log(log) {}
        void PostManagerMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                                const std::string& text) override
        {
            std::uint16_t port = 0;
            std::uint32_t baud = 0;
            m_library.GetComportInfo(&port, &baud);
            m_library.IsConnectedComport();
            m_log.PostManagerMessage(message, wparam, lparam, text);
        }
        bool AskPortSettings(std::string& device, std::uint32_t& baud) override
        {
            return m_log.AskPortSettings(device, baud);
        }

    private:
        CZentroManager& m_library;
        CRecordingHost& m_log;
    };
    // No receiver runs, so the transfer must end in NoReceiver, and that end report must still
    // arrive through the calling-back host.
    CZentroManager manager(SenderLimits{300, 200, 3, 100});
    CCallingBackHost host(manager, m_host);
    manager.SetParentInfo(&host, kStatus, kFlag, &m_flag);
    m_host.answerDevice = m_cable.SenderPath();
    manager.DoIOConfig();
    const std::string image = MakeImage(10);
    ASSERT_EQ(manager.ReadyToTransfer(kTransferYmodem, image.c_str()), 0);
    const std::optional<std::string> end = m_host.WaitFor(5, 5000);
    ASSERT_TRUE(end) << m_host.AllText();
    EXPECT_EQ(*end, std::to_string(static_cast<int>(SendResult::NoReceiver)));
    manager.StopTransfer();
}

TEST_F(ManagerTest, PortSetupThroughTheHost)
{
    CZentroManager manager;
    manager.SetParentInfo(&m_host, kStatus, kFlag, &m_flag);
    std::uint16_t port = 0;
    std::uint32_t baud = 0;
    manager.GetComportInfo(&port, &baud);
    // As this test shows, the port number for a device is its trailing digit plus one: /dev/ttyS0
    // gives 1 and /dev/ttyUSB3 gives 4.
    EXPECT_EQ(port, 1);   // /dev/ttyS0 until the operator chooses
    EXPECT_EQ(baud, 115200u);

    m_host.answerDevice = "/dev/ttyUSB3";
    m_host.answerBaud = 57600;
    manager.DoIOConfig();
    manager.GetComportInfo(&port, &baud);
    EXPECT_EQ(port, 4);
    EXPECT_EQ(baud, 57600u);

    m_host.answerDevice = "/dev/ttyACM0";
    // A refused rate keeps the previous device and rate, and the error report names the rejected
    // rate.
    m_host.answerBaud = 12345;   // no such rate: refused, nothing changes
    manager.DoIOConfig();
    manager.GetComportInfo(&port, &baud);
    EXPECT_EQ(port, 4);
    EXPECT_EQ(baud, 57600u);
    EXPECT_TRUE(Contains(m_host.Texts(1), "12345"));

    m_host.answerDevice.reset();   // cancelled
    manager.DoIOConfig();
    manager.GetComportInfo(&port, &baud);
    EXPECT_EQ(port, 4);
    // Three questions were asked, and the cancelled one counts too.
    EXPECT_EQ(m_host.asked, 3);
}

}  // namespace
}  // namespace manager
