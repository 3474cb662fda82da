// boxdeck-cli serial against Debian's rb on a pseudo-terminal: the exit status, what it
// printed, Ctrl-C in the middle, and the command lines it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "manager/serial_port.h"
#include "pty_pair.h"

namespace boxdeck {
namespace {

namespace fs = std::filesystem;
using manager::test::CPtyCable;
using manager::test::CReceiverProcess;
using manager::test::ReadWholeFile;

// Each test gets a pseudo-terminal cable, a temporary folder with a received/ subfolder, and a
// 150000-byte image; TearDown deletes the whole folder.
class CliSerialTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cable.Ok());
        // The process id in the name keeps test processes that run at the same time apart.
        folder = fs::temp_directory_path() / ("cli-serial-" + std::to_string(::getpid()));
        fs::create_directories(folder / "received");
        image = (folder / "AutoUpdate.img").string();
        std::string data(150000, '\0');
        // The bytes vary with position: i = 1 gives 7, and i = 1024 gives 7169, stored as 1.
        // Neighbouring 1024-byte blocks therefore differ, so a misplaced or repeated block changes
        // the received file.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + i / 1024);
        std::ofstream(image, std::ios::binary) << data;
    }
    void TearDown() override { fs::remove_all(folder); }

    // boxdeck-cli with `args`, its standard output into "out.txt".
    std::unique_ptr<CReceiverProcess> StartCli(std::vector<std::string> args)
    {
        // argv[0] is the binary's path.
        args.insert(args.begin(), BOXDECK_CLI);
        // Every StartCli truncates out.txt, so Output() shows only the latest run. O_CLOEXEC keeps
        // this descriptor out of other children, and the fixture closes its copy once
        // CReceiverProcess has been constructed.
        m_out = ::open((folder / "out.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto cli = std::make_unique<CReceiverProcess>(args, m_out, folder.string(), (folder / "err.txt").string());
        ::close(m_out);
        return cli;
    }
    // The file is read again on each call, so polling loops see the output grow.
    std::string Output() { return ReadWholeFile((folder / "out.txt").string()); }

    CPtyCable cable;
    fs::path folder;
    std::string image;
    int m_out = -1;
};

TEST_F(CliSerialTest, SendsTheImageAndSucceedsOnTheReceiversLastAck)
{
    CReceiverProcess rb({"rb", "-b", "-y"}, cable.ReceiverFd(), (folder / "received").string(),
                        (folder / "rb.log").string());
    auto cli = StartCli({"serial", image, "--port", cable.SenderPath(), "--baud", "115200"});
    // At 10 bits a byte, 150000 bytes at 115200 baud take about 13 s, well inside the 30 s wait.
    EXPECT_EQ(cli->Wait(30000), 0) << Output() << ReadWholeFile((folder / "rb.log").string());
    EXPECT_EQ(rb.Wait(5000), 0);
    // EXPECT_TRUE on the comparison keeps a failure from printing two 150000-byte strings.
    EXPECT_TRUE(ReadWholeFile((folder / "received" / "AutoUpdate.img").string()) == ReadWholeFile(image));
    const std::string out = Output();
    EXPECT_NE(out.find("---> " + image + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("N: Port " + cable.SenderPath() + ", 115200 baud, 8N1, no flow control ["), std::string::npos)
        << out;
    EXPECT_NE(out.find("N: Transfer complete: 150000 bytes"), std::string::npos) << out;
    // Progress goes to standard error, which StartCli sends to err.txt.
    EXPECT_NE(ReadWholeFile((folder / "err.txt").string()).find("progress 100%"), std::string::npos);
}

// Ctrl-C, a kill, and a closed terminal or ssh session (SIGHUP) each stop the transfer as
// RESET does: CAN CAN to the receiver, the port's settings back, the port free.
TEST_F(CliSerialTest, SignalsStopCleanly)
{
    // Each signal gets a fresh cable and watch, so settings changed or a port held in one round
    // cannot affect the next.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        CPtyCable line;
        ASSERT_TRUE(line.Ok());
        const manager::test::CTerminalWatch watch(line.SenderPath());
        ASSERT_TRUE(watch.Ok());
        auto cli = StartCli({"serial", image, "--port", line.SenderPath()});
        // Waits up to 500 × 10 ms = 5 s for the CLI to say it is waiting.
        for (int i = 0; i < 500 && Output().find("Waiting for the receiver") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(Output().find("Waiting for the receiver"), std::string::npos) << Output();
        // A receiver that asks and takes block 0, then the operator stops.
        const char ask = 'C';
        // A single 'C' asks for the first block with a CRC.
        ASSERT_EQ(::write(line.ReceiverFd(), &ask, 1), 1);
        std::string seen;
        // 133 bytes is one 128-byte block with its 3 header bytes and 2 CRC bytes. The check runs
        // up to 200 × 10 ms = 2 s, and MSG_DONTWAIT keeps each read from blocking.
        for (int i = 0; i < 200 && seen.size() < 133; ++i) {
            char buffer[256];
            const ssize_t n = ::recv(line.ReceiverFd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                seen.append(buffer, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Exactly 133 also shows that nothing more was sent before an acknowledgement.
        ASSERT_EQ(seen.size(), 133u) << "block 0";
        ::kill(cli->Pid(), signal);
        EXPECT_EQ(cli->Wait(5000), 1) << Output();
        // Gives the final bytes 100 ms to arrive before a single non-blocking read.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buffer[64];
        const ssize_t n = ::recv(line.ReceiverFd(), buffer, sizeof buffer, MSG_DONTWAIT);
        // A failed recv returns -1, which the conditional turns into an empty string.
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "\x18\x18") << "CAN CAN";
        EXPECT_NE(Output().find("N: Transfer stopped"), std::string::npos) << Output();

        EXPECT_EQ(watch.Changes(), "") << "the port's settings were not put back";
        manager::CSerialPort port;
        // The port opens again only if the CLI let it go.
        EXPECT_EQ(port.Open(line.SenderPath(), 115200), manager::kPortOk) << "the port is still held";
    }
}

// A line that sends a stray byte every 0.9 s never answers: Ctrl-C still ends the
// transfer at once, however the bytes keep coming.
TEST_F(CliSerialTest, CtrlCEndsAWaitOnANoisyLine)
{
    // The watch starts before the CLI, so its baseline is the port's settings before the CLI
    // touched them.
    const manager::test::CTerminalWatch watch(cable.SenderPath());
    ASSERT_TRUE(watch.Ok());
    auto cli = StartCli({"serial", image, "--port", cable.SenderPath()});
    std::atomic<bool> quiet{false};
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
    std::thread noise([&] {
        while (!quiet) {
            ::send(cable.ReceiverFd(), "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        }
    });
    // In 2 s the noise thread sends about three stray bytes (at 0, 0.9 and 1.8 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ::kill(cli->Pid(), SIGINT);
    const int status = cli->Wait(5000);
    // The noise stops only after the wait, so bytes keep coming while the CLI shuts down; join
    // waits at most one 900 ms sleep.
    quiet = true;
    noise.join();
    EXPECT_EQ(status, 1) << Output();
    EXPECT_EQ(watch.Changes(), "") << "the port's settings were not put back";
}

// Status 2 marks a refused command line and 1 a failure at run time. An empty `printed` is always
// found, so those cases check only the status.
TEST_F(CliSerialTest, RefusalsAndFailures)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* printed;
    } cases[] = {
        {"no port", {"serial", image}, 2, ""},
        {"unknown rate", {"serial", image, "--port", cable.SenderPath(), "--baud", "12345"}, 2, ""},
        {"missing port", {"serial", image, "--port", "/dev/ttyUSB-unplugged"}, 1,
         "E: /dev/ttyUSB-unplugged: the serial port does not exist"},
        {"unreadable image", {"serial", (folder / "none.img").string(), "--port", cable.SenderPath()}, 1,
         "E: Cannot read the image file"},
    };
    for (const auto& c : cases) {
        // StartCli truncates out.txt, so each case checks only its own output.
        auto cli = StartCli(c.args);
        EXPECT_EQ(cli->Wait(10000), c.status) << c.name << "\n" << Output();
        EXPECT_NE(Output().find(c.printed), std::string::npos) << c.name << "\n" << Output();
    }
}

}  // namespace
}  // namespace boxdeck
