/*
 * Start writes a PAM service, a shadow file and a vsftpd.conf into a fresh temporary directory,
 * then forks a child that runs unshare, sh and finally vsftpd, and polls until the listener
 * accepts. The address and port come from the process id, so parallel test processes get different
 * ones. Stop, also run by the destructor, kills the session trees before the listener and then
 * deletes the directory. Sessions, BreakSessions and SignalSessions find sessions through the
 * /proc children list of m_pid, so they see only processes started after Start and before Stop.
 */
#pragma once
// A vsftpd of its own for FTP tests: listens on a loopback address, serves a fresh
// directory, and lets "root" in with a test password. It runs in a private mount
// namespace where its PAM service and a one-line shadow file are bind-mounted, so
// nothing of the host's configuration changes. Needs root.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace boxdeck::testing {

class CVsftpd {
public:
    static constexpr const char* kPassword = "boxdeck-pw";

    CVsftpd() = default;
    CVsftpd(const CVsftpd&) = delete;
    CVsftpd& operator=(const CVsftpd&) = delete;
    ~CVsftpd() { Stop(); }

    // Starts the server; an empty result means it accepts connections. A rate limit
    // (bytes per second) keeps transfers from racing ahead into the socket buffers.
    std::string Start(int maxRate = 0)
    {
        const int unique = static_cast<int>(getpid());
        address = "127.0.0." + std::to_string(100 + unique % 150);
        port = 20000 + unique % 20000;
        char dirTemplate[] = "/tmp/boxdeck-vsftpd-XXXXXX";
        if (!mkdtemp(dirTemplate))
            return "mkdtemp failed";
        m_dir = dirTemplate;
        std::filesystem::create_directories(m_dir / "root");
        std::filesystem::create_directories(m_dir / "pam.d");
        Write("pam.d/boxdeck-ftp", "auth required pam_unix.so\naccount required pam_permit.so\n"
                                   "session required pam_permit.so\n");
        Write("shadow", "root:$6$bdtestsalt$Z8v9OAbCkuntonteEoLl.OV09C.WxtG4cEhKJkCut.NFHbv0BjBnhjVy/plEx67cd5DgGAaWVb/"
                        "byY41ie2LE/:19000:0:99999:7:::\n");
        // Only the owner, root, may read or write the file that is later bind-mounted over
        // /etc/shadow.
        chmod((m_dir / "shadow").c_str(), 0600);
        Write("vsftpd.conf", "listen=YES\nlisten_ipv6=NO\nlisten_address=" + address + "\nlisten_port=" +
                                 std::to_string(port) +
                                 "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                                 "local_umask=022\npam_service_name=boxdeck-ftp\nuserlist_enable=NO\n"
                                 "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root=" +
                                 (m_dir / "root").string() +
                                 "\nsecure_chroot_dir=/var/run/vsftpd/empty\nconnect_from_port_20=NO\n"
                                 "port_enable=YES\npasv_enable=YES\nseccomp_sandbox=NO\nisolate=NO\n"
                                 "isolate_network=NO\nxferlog_enable=NO\nlocal_max_rate=" + std::to_string(maxRate) + "\n");
        // The config names this directory as secure_chroot_dir, so it has to exist on the host
        // before vsftpd starts.
        std::filesystem::create_directories("/var/run/vsftpd/empty");
        // unshare (without --fork) and sh -c with exec both replace themselves, so m_pid ends up
        // as the listening vsftpd, and its children are the sessions. Both bind mounts have to
        // succeed before vsftpd runs.
        const std::string script = "mount --bind " + (m_dir / "pam.d").string() + " /etc/pam.d && mount --bind " +
                                   (m_dir / "shadow").string() + " /etc/shadow && exec /usr/sbin/vsftpd " +
                                   (m_dir / "vsftpd.conf").string();
        m_pid = fork();
        if (m_pid == 0) {
            // Private propagation keeps the bind mounts over /etc/pam.d and /etc/shadow inside the
            // new mount namespace.
            execlp("unshare", "unshare", "--mount", "--propagation", "private", "sh", "-c", script.c_str(),
                   static_cast<char*>(nullptr));
            // If execlp fails, the child ends at once without running the parent's destructors,
            // and the loop below sees it ended.
            _exit(127);
        }
        if (m_pid < 0)
            return "fork failed";
        // This allows up to 100 tries, 50 ms apart, which is about five seconds before giving up.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (Accepts())
                return {};
            int status = 0;
            // WNOHANG reaps a child that has already died without blocking. Clearing m_pid keeps
            // Stop from killing or waiting on a pid that has been reaped.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return "vsftpd ended at start";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "vsftpd does not accept connections";
    }

    // Stop can be called more than once: each part runs only while m_pid or m_dir is still set.
    void Stop()
    {
        if (m_pid > 0) {
            // The sessions are killed while the listener is alive, because once it dies its
            // children are no longer listed under m_pid.
            for (const pid_t session : Sessions())
                KillTree(session);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
            m_dir.clear();
        }
    }

    // The directory the server shows as "/".
    std::filesystem::path Root() const { return m_dir / "root"; }

    // The per-connection processes of the server.
    std::vector<pid_t> Sessions() const { return Children(m_pid); }

    // Ends every open session at once, as a receiver that drops its connections.
    void BreakSessions() const
    {
        for (const pid_t session : Sessions())
            KillTree(session);
    }

    // Unlike KillTree, this goes only one level below each session. It signals the helpers before
    // their session.
    void SignalSessions(int signal) const
    {
        for (const pid_t session : Sessions()) {
            for (const pid_t helper : Children(session))
                kill(helper, signal);
            kill(session, signal);
        }
    }

    // Start sets address and port. Accepts and the tests connect to them.
    std::string address;
    int port = 0;

private:
    // Only children of the main thread are read, from the task entry named after the pid. A pid of
    // zero or less, or a file that cannot be read, gives an empty list.
    static std::vector<pid_t> Children(pid_t pid)
    {
        std::vector<pid_t> children;
        if (pid <= 0)
            return children;
        std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child;
        while (file >> child)
            children.push_back(child);
        return children;
    }

    // This is depth-first, so each process is killed only after all of its descendants.
    static void KillTree(pid_t pid)
    {
        for (const pid_t child : Children(pid))
            KillTree(child);
        kill(pid, SIGKILL);
    }

    // The name is relative to m_dir, and the file is replaced if it exists.
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_dir / name) << text;
    }

    // This makes one blocking connect attempt and closes the socket at once. It is true only when
    // the connect succeeds.
    bool Accepts() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        close(fd);
        return ok;
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
};

}  // namespace boxdeck::testing
