// The termios layer on a pseudo-terminal: what opening takes and gives back, what a
// failed open leaves, a line that hangs up, a stop request.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "manager/serial_port.h"
#include "pty_pair.h"

namespace manager {
namespace {

using test::CPtyCable;

// Each case opens a fresh port and checks both the code it returns and that nothing is left open.
// A missing path gives kPortMissing. /dev/null and / exist but are not terminals, so they give
// kPortNotSerial. The cable's sender path is a real terminal, so with 12345 or 0 the rate alone is
// at fault and the code is kPortBadRate.
TEST(SerialPort, OpenRefusals)
{
    CPtyCable cable;
    ASSERT_TRUE(cable.Ok());
    const struct {
        std::string device;
        std::uint32_t baud;
        int error;
    } cases[] = {
        {"/dev/ttyUSB-no-such-adapter", 115200, kPortMissing},
        {"/dev/null", 115200, kPortNotSerial},
        {"/", 115200, kPortNotSerial},
        {cable.SenderPath(), 12345, kPortBadRate},
        {cable.SenderPath(), 0, kPortBadRate},
    };
    for (const auto& c : cases) {
        CSerialPort port;
        EXPECT_EQ(port.Open(c.device, c.baud), c.error) << c.device << " at " << c.baud;
        EXPECT_FALSE(port.IsOpen());
    }
}

// The second object is refused with kPortBusy while the first holds the line. Once the first
// closes, the same second object opens fine, so a refused open leaves the object usable and Close
// releases the hold.
TEST(SerialPort, SecondOpenIsBusyUntilTheFirstCloses)
{
    CPtyCable cable;
    ASSERT_TRUE(cable.Ok());
    CSerialPort first, second;
    ASSERT_EQ(first.Open(cable.SenderPath(), 115200), kPortOk);
    EXPECT_EQ(second.Open(cable.SenderPath(), 115200), kPortBusy);
    first.Close();
    EXPECT_EQ(second.Open(cable.SenderPath(), 115200), kPortOk);
}

TEST(SerialPort, RawWhileOpenFormerSettingsAfterwards)
{
    CPtyCable cable;
    ASSERT_TRUE(cable.Ok());
    // An independent descriptor on the same pseudo-terminal, opened with O_NOCTTY so it never
    // becomes a controlling terminal. It first sets cooked settings, then watches what the port
    // does to them.
    const int watcher = ::open(cable.SenderPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(watcher, &cooked), 0);
    // These set canonical input, echo, signals, CR-to-NL mapping, XON/XOFF, output processing and
    // 7 bits with parity. Raw mode must clear every one of them, so each change is visible.
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB;
    ::cfsetspeed(&cooked, B9600);
    ASSERT_EQ(::tcsetattr(watcher, TCSANOW, &cooked), 0);
    // The settings are read back because the driver may not keep every bit asked for. The final
    // comparison is then against what the terminal really held.
    ASSERT_EQ(::tcgetattr(watcher, &cooked), 0);

    {
        CSerialPort port;
        ASSERT_EQ(port.Open(cable.SenderPath(), 115200), kPortOk);
        termios open{};
        ASSERT_EQ(::tcgetattr(watcher, &open), 0);
        EXPECT_EQ(::cfgetospeed(&open), static_cast<speed_t>(B115200));
        // Raw 8N1 is expected: 8 data bits, no parity, one stop bit and no hardware flow control.
        EXPECT_EQ(open.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(open.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(open.c_oflag & OPOST, 0u);
        EXPECT_EQ(port.Close(), kPortOk) << "the port says it has its former settings back";
    }

    // After the port's scope ends, every flag word and the 9600 speed must match the cooked
    // settings read back earlier.
    termios after{};
    ASSERT_EQ(::tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600));
    ::close(watcher);
}

TEST(SerialPort, BytesBothWaysThenHangUp)
{
    CPtyCable cable;
    ASSERT_TRUE(cable.Ok());
    CSerialPort port;
    ASSERT_EQ(port.Open(cable.SenderPath(), 115200), kPortOk);

    // NUL, 0xFF, CR, LF and 0x11 (XON) are bytes that a cooked line would map or swallow.
    const std::uint8_t hello[] = {'C', 0x00, 0xFF, '\r', '\n', 0x11};
    // Bytes written on the receiver's end arrive as input on the port.
    ASSERT_EQ(::write(cable.ReceiverFd(), hello, sizeof hello), static_cast<ssize_t>(sizeof hello));
    for (std::uint8_t expected : hello)
        EXPECT_EQ(port.ReadByte(2000), expected);   // raw: no CR/LF mapping, no XON/XOFF eaten
    // After the six bytes nothing more is pending, so a short wait ends in kTimeout instead of a
    // byte.
    EXPECT_EQ(port.ReadByte(50), ISerialLink::kTimeout);

    // CR, LF and 0x13 (XOFF) must leave the port unchanged, with no output processing.
    const std::uint8_t block[] = {0x01, 0x0D, 0x0A, 0x13};
    ASSERT_EQ(port.Write(block), 0);
    std::uint8_t got[sizeof block] = {};
    std::size_t have = 0;
    // The loop tries at most 200 times and sleeps 5 ms after each read that returns nothing.
    // Partial reads are collected until the whole block is in.
    for (int i = 0; i < 200 && have < sizeof got; ++i) {
        const ssize_t n = ::read(cable.ReceiverFd(), got + have, sizeof got - have);
        if (n > 0)
            have += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + have), std::vector<std::uint8_t>(block, block + sizeof block));

    // After the hang-up, reads and writes both report kGone instead of blocking or timing out.
    cable.Unplug();
    EXPECT_EQ(port.ReadByte(2000), ISerialLink::kGone);
    EXPECT_EQ(port.Write(block), ISerialLink::kGone);
    port.Close();   // must not hang on a port that vanished
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, StopEndsAWaitWithinASlice)
{
    CPtyCable cable;
    ASSERT_TRUE(cable.Ok());
    CSerialPort port;
    std::atomic<bool> stop{false};
    // The port keeps this pointer and checks the flag during its waits, so `stop` must outlive
    // every read.
    port.SetStopFlag(&stop);
    ASSERT_EQ(port.Open(cable.SenderPath(), 115200), kPortOk);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The flag is set after 100 ms. A 10 s wait must return kStopped well within 2 s, which means
    // the wait looks at the flag in slices and does not sleep through its whole timeout.
    EXPECT_EQ(port.ReadByte(10000), ISerialLink::kStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    stopper.join();
}

}  // namespace
}  // namespace manager
