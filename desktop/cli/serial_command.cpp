// boxdeck-cli serial IMAGE --port DEV [--baud N]: the Update page's serial update on a
// terminal. The library's reports print as the window logs them, the progress as a bar;
// Ctrl-C stops the transfer as RESET does (the receiver is told to cancel, the port gets
// its settings back), and so do a kill and a closed terminal or ssh session (SIGHUP).
// Exit 0 only when the receiver acknowledged the end of the file, even if the stop came
// after that.
#include <atomic>
#include <csignal>
#include <iterator>
#include <memory>

#include "cli/cli_commands.h"
#include "manager/serial_port.h"
#include "manager/zentro_manager.h"
#include "update/serial_update.h"

namespace boxdeck {

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int)
{
    g_interrupted = true;
}

// While a transfer runs, Ctrl-C, a plain kill and a hang-up stop it cleanly instead of
// ending the program with the receiver waiting and the port left raw.
class CInterruptCatcher {
public:
    CInterruptCatcher()
    {
        g_interrupted = false;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &action, &m_old[i]);
    }
    ~CInterruptCatcher()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &m_old[i], nullptr);
    }
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[std::size(kSignals)] {};
};

struct SerialOptions {
    std::string image;
    std::string port;
    std::uint32_t baud = 115200;
};

// Runs the transfer to its end: kExitSuccess or kExitFailed.
int RunSerialTransfer(CDesk& desk, CTerminalOperator& op, const SerialOptions& options)
{
    manager::CZentroManager library;
    volatile int transferFlag = 0;
    CSerialDesk serial{library, transferFlag};
    CQueuedManagerHost host([&options](std::string& device, std::uint32_t& baud) {
        device = options.port;
        baud = options.baud;
        return true;
    });
    StartSerialDesk(desk, serial, host);
    struct CEndHookReset {
        COperator& op;
        ~CEndHookReset() { op.onSerialTransferEnd = nullptr; }   // it points at this stack frame
    } endHookReset{op};

    OnSerialSetup(desk, serial);
    op.QueueFileAnswer(options.image);
    const CInterruptCatcher interrupt;
    if (!OnSerialFile(desk, serial))
        return kExitFailed;
    while (!host.EndResult()) {
        host.Deliver(op, transferFlag, 50);
        if (g_interrupted) {
            OnSerialReset(desk, serial);
            host.Deliver(op, transferFlag, 0);
            // A stop that came after the receiver had acknowledged the file changes nothing.
            return library.LastOutcome().result == 0 ? kExitSuccess : kExitFailed;
        }
    }
    return *host.EndResult() == "0" ? kExitSuccess : kExitFailed;
}

}  // namespace

void AddSerialCommands(CCliCommands& commands)
{
    auto options = std::make_shared<SerialOptions>();
    CLI::App* serial = commands.Add("serial", "send an update image to a receiver over a serial port (YMODEM)",
                                    [options](CCliDesk& desk, CTerminalOperator& op) {
                                        return RunSerialTransfer(desk.Desk(), op, *options);
                                    });
    std::vector<std::string> rates;
    for (const std::uint32_t rate : manager::SupportedBaudRates())
        rates.push_back(std::to_string(rate));
    serial->add_option("IMAGE", options->image, "update image (*.img)")->required();
    serial->add_option("--port", options->port, "serial port, e.g. /dev/ttyUSB0 or /dev/ttyS0")->required();
    serial->add_option("--baud", options->baud, "baud rate (default 115200)")->check(CLI::IsMember(rates));
}

}  // namespace boxdeck
