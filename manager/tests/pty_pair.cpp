/*
 * Turns the declared cable into running descriptors and a relay thread, starts the receiver
 * program on one end, snapshots a terminal's mode and reads files whole for comparison. The
 * constructor opens the sender's pseudo-terminal and then the receiver's end; the relay then loops
 * until the destructor sets the stop flag, and Unplug may end it earlier by closing the sender's
 * side. Counters written by the relay are atomics read by the test thread.
 */
#include "pty_pair.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace manager::test {

namespace {

void MakeRaw(int fd)
{
    termios mode{};
    // On a descriptor that is no terminal, tcgetattr fails and the mode is left untouched.
    if (::tcgetattr(fd, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(fd, TCSANOW, &mode);
    }
}

// Bytes read from one master and not yet written to the other.
struct Direction {
    int from, to;
    std::string pending;
};

}  // namespace

// Any early return leaves m_ok false and starts no thread; the destructor still closes whatever
// was opened before it.
CPtyCable::CPtyCable(ReceiverEnd end)
{
    char name[128] = {};
    if (::openpty(&m_senderMaster, &m_senderSlave, name, nullptr, nullptr) != 0)
        return;
    m_senderPath = name;
    if (end == ReceiverEnd::Terminal) {
        if (::openpty(&m_receiverMaster, &m_receiverSlave, nullptr, nullptr, nullptr) != 0)
            return;
        MakeRaw(m_receiverSlave);
    } else {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return;
        m_receiverMaster = ends[0];
        m_receiverSlave = ends[1];
    }
    MakeRaw(m_senderSlave);
    // Close-on-exec keeps these descriptors out of the forked receiver, which gets only the slave
    // it was handed through dup2.
    for (int fd : {m_senderMaster, m_receiverMaster, m_senderSlave, m_receiverSlave})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_senderMaster, F_SETFL, O_NONBLOCK);
    ::fcntl(m_receiverMaster, F_SETFL, O_NONBLOCK);
    m_ok = true;
    // The thread starts last, after the masters are non-blocking, because the relay reads both
    // masters on every pass whether or not poll flagged them.
    m_relay = std::thread(&CPtyCable::Relay, this);
}

CPtyCable::~CPtyCable()
{
    m_stop = true;
    if (m_relay.joinable())
        m_relay.join();
    // After Unplug the sender's descriptors are -1 already, so they are not closed twice.
    for (int fd : {m_senderMaster, m_senderSlave, m_receiverMaster, m_receiverSlave})
        if (fd >= 0)
            ::close(fd);
}

void CPtyCable::Unplug()
{
    m_unplug = true;
    // The relay clears m_unplug just before it returns; without a running relay the loop ends at
    // once.
    while (m_unplug && m_relay.joinable())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CPtyCable::Relay()
{
    Direction out{m_senderMaster, m_receiverMaster, {}};
    Direction in{m_receiverMaster, m_senderMaster, {}};
    while (!m_stop) {
        if (m_unplug) {
            // Every descriptor of the sender's end goes: its port sees a hang-up.
            ::close(m_senderMaster);
            ::close(m_senderSlave);
            m_senderMaster = m_senderSlave = -1;
            m_unplug = false;
            return;
        }
        // A master is polled for writing only while bytes for it are pending; the 10 ms timeout
        // bounds how late stop and unplug are noticed.
        pollfd p[2] = {{out.from, static_cast<short>(POLLIN | (in.pending.empty() ? 0 : POLLOUT)), 0},
                       {in.from, static_cast<short>(POLLIN | (out.pending.empty() ? 0 : POLLOUT)), 0}};
        if (::poll(p, 2, 10) <= 0)
            continue;
        for (Direction* d : {&out, &in}) {
            char buffer[4096];
            const ssize_t n = ::read(d->from, buffer, sizeof buffer);
            if (n > 0) {
                d->pending.append(buffer, static_cast<std::size_t>(n));
                if (d == &out) {
                    m_toReceiver += static_cast<std::uint64_t>(n);
                    m_lastToReceiver = std::chrono::steady_clock::now().time_since_epoch().count();
                }
            }
            if (!d->pending.empty()) {
                // A partial write keeps the rest in pending for the next pass, so no byte is
                // dropped or reordered.
                const ssize_t w = ::write(d->to, d->pending.data(), d->pending.size());
                if (w > 0)
                    d->pending.erase(0, static_cast<std::size_t>(w));
            }
        }
    }
}

CReceiverProcess::CReceiverProcess(const std::vector<std::string>& argv, int terminal, const std::string& folder,
                                   const std::string& errorLog)
{
    // The pointers point into the caller's strings and must stay valid until execvp replaces the
    // child.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        const int log = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(terminal, 0);
        ::dup2(terminal, 1);
        if (log >= 0)
            ::dup2(log, 2);
        // A failed chdir or exec ends the child with 127, which Wait then reports.
        if (::chdir(folder.c_str()) == 0)
            ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

CReceiverProcess::~CReceiverProcess()
{
    // Wait(0) checks once without blocking; a child still running is killed and reaped so that no
    // zombie is left.
    if (m_pid > 0 && Wait(0) == -1) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

int CReceiverProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0 || m_status != -1)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // A signal ends as 128 plus its number, so a SIGKILL reads as 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CTerminalWatch::CTerminalWatch(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
{
    if (m_fd >= 0 && ::tcgetattr(m_fd, &m_start) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CTerminalWatch::~CTerminalWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string CTerminalWatch::Changes() const
{
    termios now{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &now) != 0)
        return "unreadable";
    std::string changes;
    const auto compare = [&](const char* name, tcflag_t before, tcflag_t after) {
        if (before != after)
            changes += std::string(changes.empty() ? "" : " ") + name;
    };
    compare("lflag", m_start.c_lflag, now.c_lflag);
    compare("iflag", m_start.c_iflag, now.c_iflag);
    compare("oflag", m_start.c_oflag, now.c_oflag);
    compare("cflag", m_start.c_cflag, now.c_cflag);
    // The speeds are no flag word; comparing 0 with 1 always appends the name, so lflag and speed
    // changing gives "lflag speed".
    if (::cfgetospeed(&m_start) != ::cfgetospeed(&now))
        compare("speed", 0, 1);
    return changes;
}

std::string ReadWholeFile(const std::string& path)
{
    // A missing file leaves the stream failed, and the iterators then yield an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace manager::test
