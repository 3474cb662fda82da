// The Update page's serial flows with the real library: SETUP, FILE, the end report and
// RESET, against Debian's rb on a pseudo-terminal, with the reports delivered on the
// test's thread as the window's message loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/recording_operator.h"
#include "manager/serial_port.h"
#include "pty_pair.h"
#include "receiver/ftp_transfer.h"
#include "settings/model_catalogue.h"
#include "update/image_writer.h"
#include "update/serial_update.h"

namespace boxdeck {
namespace {

namespace fs = std::filesystem;
using manager::test::CPtyCable;
using manager::test::CReceiverProcess;

// Each test gets a pseudo-terminal cable, a 300000-byte image in its own temporary folder, and a
// desk wired to the real library. The library's reports are queued in m_host until Serve delivers
// them on this thread.
class SerialUpdateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name includes the process id, so separate test processes do not share a
        // folder.
        m_folder = fs::temp_directory_path() / ("serial-update-" + std::to_string(::getpid()));
        fs::create_directories(m_folder / "received");
        ASSERT_TRUE(m_cable.Ok());
        m_image = (m_folder / "AutoUpdate.img").string();
        // The content is plain 'x' bytes; the FILE test expects rb to reproduce them byte for
        // byte.
        std::ofstream(m_image, std::ios::binary) << std::string(300000, 'x');
        // This runs last, once the folder, the cable and the image exist.
        StartSerialDesk(m_desk, m_serial, m_host);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Serves the library's reports until the end report, or for `ms`.
    void Serve(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The deadline is only checked between Deliver calls, so a slow call can run past it.
        while (!m_host.EndResult() && std::chrono::steady_clock::now() < until)
            m_host.Deliver(op, m_flag, 50);
    }
    bool LogHas(const std::string& part) const
    {
        return std::any_of(op.LogLines().begin(), op.LogLines().end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    fs::path m_folder;
    CPtyCable m_cable;
    std::string m_image;
    // Members are initialised in declaration order, so m_cable exists before its sender path is
    // read. By default the setup answer is the cable's sender end at 115200.
    std::string m_answerDevice = m_cable.SenderPath();
    std::uint32_t m_answerBaud = 115200;
    // The setup callback reads the two answer fields when it is called, so a test changes them
    // before OnSerialSetup.
    CQueuedManagerHost m_host{[this](std::string& device, std::uint32_t& baud) {
        device = m_answerDevice;
        baud = m_answerBaud;
        return true;
    }};
    CRecordingOperator op;
    DeskState state;
    ModelCatalogue catalogue;
    // The declaration order matters: state and op are built before ftp and m_desk, and m_library
    // and m_flag are built before m_serial, which takes both.
    CFtpTransfer ftp{op, state};
    CDesk m_desk{state, op, catalogue, ftp, nullptr};
    manager::CZentroManager m_library;
    // This is the flag handed to CSerialDesk; the FILE test expects it back at 0 after the end
    // report.
    volatile int m_flag = 0;
    CSerialDesk m_serial{m_library, m_flag};
};

TEST_F(SerialUpdateTest, SetupShowsWhatTheLibraryTook)
{
    // Before setup the fields hold port 1 at 115200.
    EXPECT_EQ(state.comPort, 1);
    EXPECT_EQ(state.baudRate, 115200u);
    m_answerDevice = "/dev/ttyUSB2";
    m_answerBaud = 230400;
    OnSerialSetup(m_desk, m_serial);
    // /dev/ttyUSB2 still yields port number 3.
    EXPECT_EQ(state.comPort, 3);
    EXPECT_EQ(PortBoxText(state.comPort, state.comPortDevice), "/dev/ttyUSB2") << "a path the number would hide";
    EXPECT_EQ(state.baudRate, 230400u);
    EXPECT_FALSE(op.exchanges.empty());
    EXPECT_FALSE(op.exchanges.back()) << "the boxes are refreshed from the fields";
}

TEST(PortBox, NumberForTheUsualNamesElseThePath)
{
    EXPECT_EQ(PortBoxText(1, "/dev/ttyS0"), "1");
    EXPECT_EQ(PortBoxText(4, "/dev/ttyS3"), "4");
    EXPECT_EQ(PortBoxText(1, "/tmp/cable"), "/tmp/cable");   // no digits: the library says 1
    // Only the ttyS names show as a number; /dev/ttyUSB2 above and pts paths keep the path, even
    // though a number was derived.
    EXPECT_EQ(PortBoxText(6, "/dev/pts/5"), "/dev/pts/5");
}

TEST_F(SerialUpdateTest, CancelledChoiceStartsNothing)
{
    // No answer is queued, so the file dialog returns nothing, which counts as a cancel.
    EXPECT_FALSE(OnSerialFile(m_desk, m_serial));
    EXPECT_EQ(op.fileFilters, std::vector<std::string>{"Image Files(*.img)|*.img|All Files(*.*)|*.*|"});
    EXPECT_FALSE(op.busy);
    EXPECT_TRUE(op.LogLines().empty());
    // A short wait with no end report shows that nothing was started in the background.
    Serve(200);
    EXPECT_FALSE(m_host.EndResult()) << "the library was called";
}

TEST_F(SerialUpdateTest, AnImageWhoseDataDoesNotMatchItsChecksumIsNotSent)
{
    // The header's dataCrc is set by hand, so it disagrees with the CRC of the payload that is
    // written.
    UpdateImageSpec request;
    request.payloadSize = 5000;
    request.dataCrc = 0x1d6acaca;
    const std::string damaged = (m_folder / "damaged.img").string();
    ASSERT_EQ(WriteUpdateImage(damaged, request), 0);
    op.openFileAnswers.push_back(damaged);
    EXPECT_FALSE(OnSerialFile(m_desk, m_serial));
    // The log quotes the header's value in lower-case hex.
    EXPECT_TRUE(LogHas(", the header says 1d6acaca: damaged image: nothing was sent"));
    EXPECT_FALSE(op.busy);
    // RESET stays disabled because no transfer runs.
    EXPECT_FALSE(state.resetEnabled);
    Serve(200);
    EXPECT_FALSE(m_host.EndResult()) << "the library was called";
}

TEST_F(SerialUpdateTest, FileSendsTheImageAndTheEndGivesThePagesBack)
{
    OnSerialSetup(m_desk, m_serial);
    // rb runs on the cable's other end, writes into received/ and logs to rb.log, which is printed
    // if the transfer fails.
    CReceiverProcess rb({"rb", "-b", "-y"}, m_cable.ReceiverFd(), (m_folder / "received").string(),
                        (m_folder / "rb.log").string());
    op.openFileAnswers.push_back(m_image);
    ASSERT_TRUE(OnSerialFile(m_desk, m_serial));
    ASSERT_GE(op.LogLines().size(), 3u);
    // The log holds the image path, a blank line and the RESET hint, and the hint line is the one
    // selected.
    EXPECT_EQ(op.LogLines()[0], "---> " + m_image);
    EXPECT_EQ(op.LogLines()[1], "");
    EXPECT_EQ(op.LogLines()[2], "----> for exit, Click the RESET Button");
    EXPECT_EQ(op.SelectedLogLine(), 2);
    EXPECT_TRUE(op.busy);
    EXPECT_TRUE(state.resetEnabled);
    EXPECT_EQ(state.serialImagePath, m_image);

    // The transfer is given up to 30 seconds to reach its end report.
    Serve(30000);
    ASSERT_EQ(m_host.EndResult(), "0") << manager::test::ReadWholeFile((m_folder / "rb.log").string());
    EXPECT_EQ(rb.Wait(5000), 0);
    // rb stores the file under the image's own name, AutoUpdate.img.
    EXPECT_EQ(manager::test::ReadWholeFile((m_folder / "received" / "AutoUpdate.img").string()),
              manager::test::ReadWholeFile(m_image));
    EXPECT_FALSE(op.busy);
    EXPECT_FALSE(state.resetEnabled);
    EXPECT_TRUE(state.serialImagePath.empty());
    EXPECT_EQ(m_flag, 0) << "message 1026 clears the flag";
    EXPECT_EQ(op.ProgressPosition(), 100);
    EXPECT_TRUE(LogHas("N: Transfer complete")) << "notes are logged with N: and a time stamp";
    // After the end report the library no longer holds the port.
    EXPECT_EQ(m_library.IsConnectedComport(), 0);
}

TEST_F(SerialUpdateTest, ResetStopsTheTransferAndResetsTheProgress)
{
    OnSerialSetup(m_desk, m_serial);
    op.openFileAnswers.push_back(m_image);
    ASSERT_TRUE(OnSerialFile(m_desk, m_serial));   // nobody answers: the library waits for the receiver
    // A nonzero total and position are set first, so the reset has something to clear.
    op.SetTransferTotal(1000);
    op.UpdateProgress("500");
    const auto start = std::chrono::steady_clock::now();
    OnSerialReset(m_desk, m_serial);
    // The reset must return within 2 seconds even though the library is still waiting for a
    // receiver.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(op.ProgressPosition(), 0);
    EXPECT_EQ(op.TransferTotal(), 0);
    EXPECT_FALSE(op.busy);
    EXPECT_FALSE(state.resetEnabled);
    EXPECT_TRUE(state.serialImagePath.empty());
    EXPECT_EQ(m_library.IsConnectedComport(), 0);
    manager::CSerialPort port;
    // Opening the same device again succeeds only if the library has let it go.
    EXPECT_EQ(port.Open(m_cable.SenderPath(), 115200), manager::kPortOk) << "the port is still held";
}

TEST_F(SerialUpdateTest, AMissingPortEndsWithAnErrorLineAndFreePages)
{
    // The device does not exist, so the library ends with an error instead of waiting.
    m_answerDevice = "/dev/ttyUSB-gone";
    OnSerialSetup(m_desk, m_serial);
    op.openFileAnswers.push_back(m_image);
    ASSERT_TRUE(OnSerialFile(m_desk, m_serial));
    Serve(5000);
    ASSERT_TRUE(m_host.EndResult());
    // Error reports are logged with E: and name the device.
    EXPECT_TRUE(LogHas("E: /dev/ttyUSB-gone: the serial port does not exist"));
    EXPECT_FALSE(op.busy);
    EXPECT_FALSE(state.resetEnabled);
}

TEST_F(SerialUpdateTest, ClosingTheWindowStopsAConnectedTransfer)
{
    OnSerialSetup(m_desk, m_serial);
    op.openFileAnswers.push_back(m_image);
    ASSERT_TRUE(OnSerialFile(m_desk, m_serial));
    // This waits up to 100 × 10 ms for the library to connect before the window closes.
    for (int i = 0; i < 100 && !m_library.IsConnectedComport(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(m_library.IsConnectedComport(), 0);
    // Closing the window disconnects before it returns, so the check can follow at once.
    OnSerialWindowClosing(m_serial);
    EXPECT_EQ(m_library.IsConnectedComport(), 0);
    OnSerialWindowClosing(m_serial);   // nothing runs: harmless
}

TEST(SerialPorts, ListedByKindAndNumber)
{
    const fs::path devices = fs::temp_directory_path() / ("serial-ports-" + std::to_string(::getpid()));
    fs::create_directories(devices);
    // ttyS2 comes before ttyS10 because numbers sort by value, and the kinds sort by name. tty0,
    // ttyS, console and ttyUSBx are not listed.
    for (const char* name : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB1", "ttyACM0", "tty0", "ttyS", "console", "ttyUSBx"})
        std::ofstream(devices / name).put('\0');
    std::vector<std::string> names;
    for (const std::string& path : ListSerialPorts(devices))
        names.push_back(fs::path(path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB1"}));
    fs::remove_all(devices);
}

}  // namespace
}  // namespace boxdeck
