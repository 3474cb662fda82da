#pragma once
// libmanager: sends an update image to a receiver over a serial port (YMODEM-1K over
// termios, on a thread of its own) and reports to the host program through two messages.
//
// The host registers itself with SetParentInfo. Reports then arrive from the transfer
// thread as messages:
//   status message (1025 in the desktop program): text and kind (wparam 0, lparam kind)
//     0 note, 1 error, 3 bytes done (decimal), 4 total bytes (decimal), 5 transfer over;
//     the text of kind 5 is the result: "0" when the receiver acknowledged the end of the
//     batch, a negative number otherwise (SendResult, or -10 when it never started)
//   flag message (1026): wparam 1 when the transfer is over; the host then clears the
//     transfer flag it registered (the library sets it to 1 when a transfer starts, on
//     the caller's thread, and never touches it from its own thread)
// A transfer stopped with StopTransfer ends without kind 5: the host asked for it and
// knows, and a late end report must not end the host's next transfer. Whether a stop came
// too late to matter (the receiver had the whole file) the host reads from LastOutcome.
// Reports are made outside the library's locks: a host may call back into the library.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "manager/ymodem_sender.h"

namespace manager {

// What the library needs of its host.
class IManagerHost {
public:
    virtual ~IManagerHost() = default;
    // Called from the transfer thread (and from the caller's thread for refusals). `text`
    // is valid during the call only; the host keeps a copy until it has handled it.
    virtual void PostManagerMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                                    const std::string& text) = 0;
    // DoIOConfig asks the operator for the port: `device` and `baud` hold the current
    // choice; false (cancelled) leaves both as they were.
    virtual bool AskPortSettings(std::string& device, std::uint32_t& baud) = 0;
};

// Transfer types of ReadyToTransfer.
enum TransferType { kTransferYmodem = 0 };

// The result text of kind 5 when the transfer could not even start.
inline constexpr int kResultNotStarted = -10;
// LastOutcome's result while the transfer thread has not ended.
inline constexpr int kResultRunning = -11;

// How the last transfer ended.
struct TransferOutcome {
    int result = kResultNotStarted;   // a SendResult, kResultNotStarted or kResultRunning
    bool batchEndConfirmed = false;   // the receiver acknowledged the empty block 0 too
    int resentBlocks = 0;             // sends of a block beyond its first
};

class CZentroManager {
public:
    CZentroManager();
    // Shorter waits for tests and benchmarks.
    explicit CZentroManager(const SenderLimits& limits);
    virtual ~CZentroManager();
    CZentroManager(const CZentroManager&) = delete;
    CZentroManager& operator=(const CZentroManager&) = delete;

    void SetParentInfo(IManagerHost* host, unsigned statusMessage, unsigned flagMessage,
                       volatile int* transferFlag);
    // The port's number (the digits that end its device name, plus one: /dev/ttyS0 is 1)
    // and its rate. Gives 0.
    int GetComportInfo(std::uint16_t* port, std::uint32_t* baud);
    // The port's device path as it was chosen ("/dev/ttyS0", "/dev/pts/3").
    std::string PortDevice() const;
    // Asks the host for port and rate; a rate this library does not take is refused with
    // an error report and changes nothing.
    void DoIOConfig();
    // Starts sending `path` and returns at once: 0 started, -1 refused (a transfer runs,
    // or there is no host). Every started transfer ends with kind 5 unless it is stopped.
    int ReadyToTransfer(int type, const char* path);
    // Nonzero while a transfer holds its port open.
    int IsConnectedComport();
    // Stops a running transfer (the receiver gets CAN CAN, the port its settings back)
    // and waits for its thread, at most kStopWaitMs: 0 when it has ended (or none ran),
    // -1 when it is still running; it ends on its own later, and no new transfer starts
    // until it has.
    int StopTransfer();
    // How the last transfer ended; kResultRunning while its thread runs.
    TransferOutcome LastOutcome() const;

    static constexpr int kStopWaitMs = 5000;

private:
    struct Shared;   // what the transfer thread uses; it outlives this object if need be

    static void Run(std::shared_ptr<Shared> shared, SenderLimits limits, std::string path, std::string device,
                    std::uint32_t baud, int type);
    static SendResult Transfer(Shared& shared, const SenderLimits& limits, const std::string& path,
                               const std::string& device, std::uint32_t baud, int type, TransferOutcome& outcome);
    void Report(int kind, const std::string& text);
    bool WaitForWorker(int timeoutMs);

    SenderLimits m_limits;
    mutable std::mutex m_mutex;   // the port choice and the transfer flag's address
    volatile int* m_transferFlag = nullptr;
    std::string m_device = "/dev/ttyS0";
    std::uint32_t m_baud = 115200;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};

}  // namespace manager
