#include "shell/receiver_namespaces.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "shell/receiver_capabilities.h"

namespace boxsim {
namespace {

char* const kEnvironment[] = {
    const_cast<char*>("HOME=/"),       const_cast<char*>("PATH=/sbin:/bin:/usr/sbin:/usr/bin"),
    const_cast<char*>("TERM=dumb"),    const_cast<char*>("SHELL=/bin/sh"),
    const_cast<char*>("USER=root"),    const_cast<char*>("LOGNAME=root"),
    nullptr};

// Everything init needs, laid out before the clone: init is a copy of a process that may
// have threads, so it keeps to system calls and never allocates.
struct InitPlan {
    char root[PATH_MAX];
    char hostname[HOST_NAME_MAX + 1];
    int reportFd;
};

void Report(int fd, const char* text) { (void)!write(fd, text, strlen(text)); }

// An error line with the name of errno, e.g. "E cannot pivot into the root: EINVAL".
void ReportFailure(int fd, const char* text)
{
    const char* name = strerrorname_np(errno);
    Report(fd, "E ");
    Report(fd, text);
    Report(fd, ": ");
    Report(fd, name ? name : "unknown error");
    Report(fd, "\n");
}

// A fork that runs no atfork handlers (their locks may have been copied while held).
pid_t RawFork() { return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

void SleepMs(long ms)
{
    timespec pause{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

void BringUpLoopback()
{
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    memcpy(request.ifr_name, "lo", 3);
    if (probe >= 0 && ioctl(probe, SIOCGIFFLAGS, &request) == 0) {
        request.ifr_flags |= IFF_UP;
        ioctl(probe, SIOCSIFFLAGS, &request);
    }
    if (probe >= 0)
        close(probe);
}

// Init is a copy of boxsim: nothing boxsim holds open (sockets, files, its terminal) may
// be reachable from the receiver, except the pipe init reports through.
void LeaveHostFiles(int reportFd)
{
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        close(null);
    }
    if (reportFd > 3)
        close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    close_range(static_cast<unsigned>(reportFd < 3 ? 3 : reportFd + 1), ~0U, 0);
}

// The receiver's root becomes the root of its own mount namespace and the host's tree is
// detached from it, so neither a chroot played from inside nor a /proc/<pid>/root leads out.
bool EnterRoot(const char* root)
{
    if (mount(root, root, nullptr, MS_BIND | MS_REC, nullptr) != 0 || chdir(root) != 0)
        return false;
    // put_old "." stacks the host's tree on top of ours, where it is detached at once
    if (syscall(SYS_pivot_root, ".", ".") != 0 || umount2(".", MNT_DETACH) != 0)
        return false;
    return chdir("/") == 0;
}

bool MountDbox()
{
    constexpr const char* kSource = "/.boxsim/dbox";
    constexpr const char* kTarget = "/proc/bus/dbox";
    if (access(kSource, R_OK) != 0 || access("/proc/bus", F_OK) != 0)
        return false;
    if (mount("tmpfs", "/proc/bus", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k,mode=755") != 0)
        return false;
    const int file = open(kTarget, O_CREAT | O_WRONLY | O_CLOEXEC, 0444);
    if (file < 0)
        return false;
    close(file);
    if (mount(kSource, kTarget, nullptr, MS_BIND, nullptr) != 0)
        return false;
    mount(nullptr, kTarget, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    return true;
}

// The receiver may not swap on the test machine: its swapon and swapoff stubs keep a table
// of their own, and /proc/swaps shows that table instead of the machine's swap areas.
bool MountSwaps()
{
    constexpr const char* kSource = "/.boxsim/swaps";
    return access(kSource, R_OK) == 0 && mount(kSource, "/proc/swaps", nullptr, MS_BIND, nullptr) == 0;
}

// The machine's kernel settings show through procfs; they become read-only, which the
// receiver's root cannot undo without CAP_SYS_ADMIN. The process entries, mounts, meminfo
// and the like (ps, killall, mount, free) stay as they are.
bool ShieldHostSettings()
{
    constexpr unsigned long kReadOnly = MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC;
    for (const char* path : {"/proc/sys", "/proc/sysrq-trigger", "/proc/irq", "/proc/bus", "/proc/fs", "/proc/acpi",
                             "/proc/scsi", "/proc/mtrr"}) {
        if (access(path, F_OK) != 0)
            continue;
        if (mount(path, path, nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            mount(nullptr, path, nullptr, kReadOnly, nullptr) != 0)
            return false;
    }
    return true;
}

void RunBootScript(const InitPlan& plan)
{
    if (access("/etc/init.d/rcS", R_OK) != 0)
        return;
    const pid_t script = RawFork();
    if (script == 0) {
        setsid();
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close_range(3, ~0U, 0);
        char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("/etc/init.d/rcS"), nullptr};
        execve("/bin/sh", argv, kEnvironment);
        _exit(127);
    }
    // the boot script starts its daemons in the background and ends; wait for it, bounded
    for (int waited = 0; script > 0 && waited < 15000; waited += 10) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended == script)
            return;
        if (ended <= 0)
            SleepMs(10);
    }
    Report(plan.reportFd, "W boot script still running after 15 s\n");
}

int InitMain(void* argument)
{
    const InitPlan& plan = *static_cast<const InitPlan*>(argument);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NAME, CReceiverNamespaces::kInitName);
    LeaveHostFiles(plan.reportFd);
    sethostname(plan.hostname, strlen(plan.hostname));
    BringUpLoopback();

    if (!EnterRoot(plan.root)) {
        ReportFailure(plan.reportFd, "cannot make the root the receiver's own");
        _exit(1);
    }
    mkdir("/proc", 0555);
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        ReportFailure(plan.reportFd, "cannot mount procfs in the root");
        _exit(1);
    }
    if (!MountDbox())
        Report(plan.reportFd, "W /proc/bus/dbox is missing (no .boxsim/dbox in the root?)\n");
    if (!MountSwaps())
        Report(plan.reportFd, "W /proc/swaps shows the machine's swap (no .boxsim/swaps in the root?)\n");
    if (!ShieldHostSettings()) {
        ReportFailure(plan.reportFd, "cannot make the kernel's settings read-only");
        _exit(1);
    }
    // not dumpable: without CAP_SYS_PTRACE the shell cannot open init's files in /proc/1
    prctl(PR_SET_DUMPABLE, 0);
    if (!DropHostCapabilities()) {
        ReportFailure(plan.reportFd, "cannot drop the host's capabilities");
        _exit(1);
    }
    RunBootScript(plan);
    Report(plan.reportFd, "R\n");
    close(plan.reportFd);

    for (;;) {  // PID 1: reap whatever ends in the namespace
        int status = 0;
        if (waitpid(-1, &status, 0) < 0 && errno == ECHILD)
            SleepMs(200);
    }
}

bool Fill(char (&field)[PATH_MAX], const std::string& value)
{
    if (value.size() >= PATH_MAX)
        return false;
    memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

// Reads init's report lines until "R" (ready) or "E …" (failed) or 20 s passed.
bool AwaitReady(int fd, std::string& error)
{
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(got));
        for (auto end = report.find('\n'); end != std::string::npos; end = report.find('\n')) {
            const std::string line = report.substr(0, end);
            report.erase(0, end + 1);
            if (line == "R")
                return true;
            if (line.rfind("E ", 0) == 0) {
                error = line.substr(2);
                return false;
            }
            std::fprintf(stderr, "boxsim: %s\n", line.substr(2).c_str());
        }
    }
    error = "the receiver's init did not get ready";
    return false;
}

}  // namespace

char* const* ReceiverEnvironment() { return kEnvironment; }

bool CReceiverNamespaces::EnterPrivateMountNamespace(std::string& error)
{
    if (unshare(CLONE_NEWNS) != 0) {
        error = std::string("cannot make a mount namespace: ") + strerror(errno);
        return false;
    }
    // nothing mounted from here on may travel back to the host
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + strerror(errno);
        return false;
    }
    return true;
}

bool CReceiverNamespaces::Boot(std::string& error)
{
    std::lock_guard lock(m_mutex);
    static InitPlan plan;  // read by the clone only, before any other Boot can run
    if (!Fill(plan.root, m_rootDir)) {
        error = "root path too long";
        return false;
    }
    if (m_hostname.size() > HOST_NAME_MAX) {
        error = "host name too long";
        return false;
    }
    memcpy(plan.hostname, m_hostname.c_str(), m_hostname.size() + 1);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe: " + std::string(strerror(errno));
        return false;
    }
    CUniqueFd reportRead(pipeFds[0]), reportWrite(pipeFds[1]);
    plan.reportFd = reportWrite.Get();

    constexpr std::size_t kStackSize = 256 * 1024;
    void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = "no memory for init's stack";
        return false;
    }
    const pid_t init = clone(InitMain, static_cast<char*>(stack) + kStackSize,
                             CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWNET | CLONE_NEWIPC | SIGCHLD,
                             &plan);
    const int cloneErrno = errno;
    munmap(stack, kStackSize);  // the child runs on its own copy
    reportWrite.Reset();
    if (init < 0) {
        error = std::string("cannot start the receiver's init in a new PID namespace: ") + strerror(cloneErrno);
        return false;
    }
    m_initPid = init;
    if (!AwaitReady(reportRead.Get(), error)) {
        kill(init, SIGKILL);
        waitpid(init, nullptr, 0);
        m_initPid = -1;
        return false;
    }
    const std::string namespaces = "/proc/" + std::to_string(init) + "/ns/";
    m_pidNamespace.Reset(open((namespaces + "pid").c_str(), O_RDONLY | O_CLOEXEC));
    m_netNamespace.Reset(open((namespaces + "net").c_str(), O_RDONLY | O_CLOEXEC));
    m_utsNamespace.Reset(open((namespaces + "uts").c_str(), O_RDONLY | O_CLOEXEC));
    m_ipcNamespace.Reset(open((namespaces + "ipc").c_str(), O_RDONLY | O_CLOEXEC));
    m_mountNamespace.Reset(open((namespaces + "mnt").c_str(), O_RDONLY | O_CLOEXEC));
    if (!m_pidNamespace.Valid() || !m_netNamespace.Valid() || !m_utsNamespace.Valid() || !m_ipcNamespace.Valid() ||
        !m_mountNamespace.Valid()) {
        error = "cannot open the receiver's namespaces";
        return false;
    }
    return true;
}

bool CReceiverNamespaces::RebootIfEnded()
{
    {
        std::lock_guard lock(m_mutex);
        int status = 0;
        if (m_initPid < 0 || waitpid(m_initPid, &status, WNOHANG) != m_initPid)
            return false;
        std::fprintf(stderr, "boxsim: the receiver's init ended (%s %d); booting again\n",
                     WIFSIGNALED(status) ? "signal" : "status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        m_initPid = -1;
        ForgetNamespaces();
    }
    std::string error;
    if (!Boot(error))
        std::fprintf(stderr, "boxsim: the receiver did not come back: %s\n", error.c_str());
    return true;
}

void CReceiverNamespaces::Shutdown()
{
    std::lock_guard lock(m_mutex);
    if (m_initPid > 0) {
        kill(m_initPid, SIGKILL);  // PID 1 gone: the kernel ends every process inside
        waitpid(m_initPid, nullptr, 0);
        m_initPid = -1;
    }
    ForgetNamespaces();
}

void CReceiverNamespaces::ForgetNamespaces()
{
    m_pidNamespace.Reset();
    m_netNamespace.Reset();
    m_utsNamespace.Reset();
    m_ipcNamespace.Reset();
    m_mountNamespace.Reset();  // the last hold on the receiver's mounts
}

// In the forked child, before anything of the receiver runs: its namespaces, its root
// (the root of its mount namespace), its rights.
bool CReceiverNamespaces::JoinInside() const
{
    return setns(m_netNamespace.Get(), CLONE_NEWNET) == 0 && setns(m_utsNamespace.Get(), CLONE_NEWUTS) == 0 &&
           setns(m_ipcNamespace.Get(), CLONE_NEWIPC) == 0 && setns(m_mountNamespace.Get(), CLONE_NEWNS) == 0 &&
           chdir("/") == 0 && DropHostCapabilities();
}

pid_t CReceiverNamespaces::ForkInside()
{
    std::lock_guard lock(m_mutex);
    if (!m_pidNamespace.Valid() || setns(m_pidNamespace.Get(), CLONE_NEWPID) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0 && !JoinInside())
        _exit(125);  // never a receiver process in the host's network, files or rights
    return pid;
}

}  // namespace boxsim
