#include "shell/shell_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "shell/receiver_namespaces.h"

namespace boxsim {
namespace {

bool OpenTerminal(CUniqueFd& master, CUniqueFd& slave, std::string& error)
{
    // non-blocking: a shell that stops reading its input must not hang boxsim's thread
    master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    char name[128];
    if (!master.Valid() || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0 ||
        ptsname_r(master.Get(), name, sizeof name) != 0) {
        error = std::string("no pseudo-terminal: ") + strerror(errno);
        return false;
    }
    slave.Reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.Valid()) {
        error = std::string("cannot open ") + name + ": " + strerror(errno);
        return false;
    }
    return true;
}

// In the forked child, already in the receiver's root: only system calls from here to exec.
[[noreturn]] void BecomeShell(int terminal)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    close_range(3, ~0U, 0);  // no socket or pty of another session leaks into the receiver
    // "-sh": a login shell, so it reads /etc/profile as on the receiver
    char* const argv[] = {const_cast<char*>("-sh"), const_cast<char*>("-i"), nullptr};
    execve("/bin/sh", argv, ReceiverEnvironment());
    execve("/bin/busybox", argv, ReceiverEnvironment());
    _exit(127);
}

}  // namespace

bool CShellProcess::Start(CReceiverNamespaces& namespaces, std::string& error)
{
    CUniqueFd slave;
    if (!OpenTerminal(m_master, slave, error))
        return false;
    const pid_t pid = namespaces.ForkInside();
    if (pid == 0)
        BecomeShell(slave.Get());
    if (pid < 0) {
        error = std::string("cannot start a shell in the receiver: ") + strerror(errno);
        m_master.Reset();
        return false;
    }
    m_pid = pid;
    return true;
}

bool CShellProcess::Write(std::string_view bytes)
{
    constexpr int kPatienceMs = 10000;  // a shell that reads nothing for this long is hung
    int waited = 0;
    while (!bytes.empty()) {
        const ssize_t written = write(m_master.Get(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0 || errno != EAGAIN || waited >= kPatienceMs)
            return false;
        pollfd room{m_master.Get(), POLLOUT, 0};
        poll(&room, 1, 50);
        waited += 50;
    }
    return true;
}

ssize_t CShellProcess::Read(char* buffer, std::size_t size)
{
    const ssize_t got = read(m_master.Get(), buffer, size);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return got > 0 ? got : -1;
}

void CShellProcess::Hangup()
{
    m_master.Reset();
    if (m_pid <= 0)
        return;
    for (int waited = 0; waited < 1000; waited += 10) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

}  // namespace boxsim
