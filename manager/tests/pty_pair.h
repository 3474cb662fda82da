#pragma once
// A null-modem cable for tests and the benchmark: the sender opens a pseudo-terminal by
// its path as it would a serial port; a receiver program gets the other end as its
// standard input and output. A relay thread carries the bytes both ways and counts them;
// Unplug hangs the sender's end up as a pulled adapter would.
//
// The receiver's end is a socket, or a second pseudo-terminal as a receiver's console is.
// On a terminal rb's habits show: it flushes its input right after each ACK (racing the
// next block) and its whole terminal as it ends, which throws away its last ACK while that
// still waits in the master.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace manager::test {

enum class ReceiverEnd { Socket, Terminal };

class CPtyCable {
public:
    explicit CPtyCable(ReceiverEnd end = ReceiverEnd::Socket);
    ~CPtyCable();
    CPtyCable(const CPtyCable&) = delete;
    CPtyCable& operator=(const CPtyCable&) = delete;

    bool Ok() const { return m_ok; }
    // The sender's end, as a device path ("/dev/pts/N").
    const std::string& SenderPath() const { return m_senderPath; }
    // The receiver's end, a stream socket or a terminal.
    int ReceiverFd() const { return m_receiverSlave; }
    // Bytes carried from the sender to the receiver so far.
    std::uint64_t BytesToReceiver() const { return m_toReceiver; }
    // When the last of them was carried.
    std::chrono::steady_clock::time_point LastToReceiver() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastToReceiver.load()));
    }
    // The sender's end hangs up; the receiver's end stays.
    void Unplug();

private:
    void Relay();

    bool m_ok = false;
    std::string m_senderPath;
    int m_senderMaster = -1, m_senderSlave = -1;
    int m_receiverMaster = -1, m_receiverSlave = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplug{false};
    std::atomic<std::uint64_t> m_toReceiver{0};
    std::atomic<std::chrono::steady_clock::rep> m_lastToReceiver{0};
    std::thread m_relay;
};

// A program started on the receiver's end of a cable, killed if still running at the end.
class CReceiverProcess {
public:
    // Runs `argv` in `folder` with the terminal as standard input and output and its
    // standard error into `errorLog`.
    CReceiverProcess(const std::vector<std::string>& argv, int terminal, const std::string& folder,
                     const std::string& errorLog);
    ~CReceiverProcess();
    CReceiverProcess(const CReceiverProcess&) = delete;
    CReceiverProcess& operator=(const CReceiverProcess&) = delete;

    // The exit status, or -1 while it still runs after `timeoutMs`.
    int Wait(int timeoutMs);
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// The mode of a terminal when it was opened here, to tell what a program left changed.
class CTerminalWatch {
public:
    explicit CTerminalWatch(const std::string& path);
    ~CTerminalWatch();
    CTerminalWatch(const CTerminalWatch&) = delete;
    CTerminalWatch& operator=(const CTerminalWatch&) = delete;

    bool Ok() const { return m_fd >= 0; }
    // The flag words that differ from the start ("lflag iflag ..."); empty when none do.
    std::string Changes() const;

private:
    int m_fd = -1;
    termios m_start{};
};

// Reads a whole file; empty when it does not exist.
std::string ReadWholeFile(const std::string& path);

}  // namespace manager::test
