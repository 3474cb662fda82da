#pragma once
// A real boxsim on a loopback address of the test's own, on a root made by the builder,
// and a bare telnet client that sees every byte. Both clean up when the test ends,
// passed or failed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net_test_util.h"

extern char** environ;

namespace boxsim::nettest {

inline std::string Iac(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int byte : bytes)
        text += static_cast<char>(byte);
    return text;
}

struct ReceiverSetup {
    std::string address;
    std::string faults;  // the fault script's text, empty for none
    std::string password = "dreambox";
    int model = 3;
    std::string hostname = "dm7000";
};

class CBoxsim {
public:
    explicit CBoxsim(ReceiverSetup setup) : m_setup(std::move(setup)) {}
    ~CBoxsim() { Stop(); }
    CBoxsim(const CBoxsim&) = delete;
    CBoxsim& operator=(const CBoxsim&) = delete;

    // Builds the root (model 1, no password: boxsim's own options must win) and starts
    // boxsim; true once its ready file exists.
    bool Start(std::string& error)
    {
        const CommandResult built =
            RunCommand(Quote(std::string(BOXSIM_SOURCE_DIR) + "/rootfs/make-rootfs.sh") + " " + Quote(Root()) +
                       " --model 1 --hostname builder");
        if (built.status != 0) {
            error = "make-rootfs.sh failed: " + built.output;
            return false;
        }
        std::vector<std::string> args = {BOXSIM_BINARY, "--root", Root(), "--address", m_setup.address,
                                         "--hostname", m_setup.hostname, "--password", m_setup.password,
                                         "--model", std::to_string(m_setup.model), "--journal", Journal(),
                                         "--ready-file", ReadyFile()};
        if (!m_setup.faults.empty()) {
            std::ofstream(m_temp.Path() / "faults") << m_setup.faults;
            args.insert(args.end(), {"--faults", (m_temp.Path() / "faults").string()});
        }
        if (!Spawn(args, error))
            return false;
        for (int waited = 0; waited < 20000; waited += 20) {
            if (std::filesystem::exists(ReadyFile()))
                return true;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                error = "boxsim ended early: " + Log();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "boxsim not ready after 20 s: " + Log();
        return false;
    }

    // SIGTERM, then SIGKILL after 5 s. The exit status, or -1 when it had to be killed.
    int Stop()
    {
        if (m_pid <= 0)
            return -1;
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int waited = 0; waited < 5000; waited += 10) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return -1;
    }

    pid_t Pid() const { return m_pid; }
    std::string Root() const { return (m_temp.Path() / "root").string(); }
    std::string Journal() const { return (m_temp.Path() / "journal").string(); }
    std::string ReadyFile() const { return (m_temp.Path() / "ready").string(); }
    std::string Log() const { return ReadFile(m_temp.Path() / "boxsim.log"); }
    std::vector<std::string> JournalLines() const { return Lines(ReadFile(Journal())); }
    const ReceiverSetup& Setup() const { return m_setup; }

private:
    bool Spawn(const std::vector<std::string>& args, std::string& error)
    {
        const std::string log = (m_temp.Path() / "boxsim.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int result = posix_spawn(&m_pid, BOXSIM_BINARY, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) {
            m_pid = -1;
            error = "cannot start " BOXSIM_BINARY;
            return false;
        }
        return true;
    }

    ReceiverSetup m_setup;
    TempDir m_temp{"boxsim-core"};
    pid_t m_pid = -1;
};

// A telnet client that does nothing on its own: the test sends and reads raw bytes.
class CRawTelnet {
public:
    CRawTelnet(const std::string& address, int port = 23)
    {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0) {
            close(m_socket);
            m_socket = -1;
        }
    }
    ~CRawTelnet()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    CRawTelnet(const CRawTelnet&) = delete;
    CRawTelnet& operator=(const CRawTelnet&) = delete;

    bool Connected() const { return m_socket >= 0; }
    bool Closed() const { return m_closed; }
    void Send(const std::string& bytes) { send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Types a command line as the desk does: byte by byte, a line feed at the end.
    void Type(const std::string& line)
    {
        for (const char byte : line + "\n") {
            Send(std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Everything received until `text` has arrived (counted from the last ReadUntil), the
    // connection closed, or the time ran out. The bytes of each receive are kept apart
    // in Receives().
    std::string ReadUntil(const std::string& text, int timeoutMs = 5000) { return Read(&text, timeoutMs); }
    // Reads whatever comes in `ms`.
    std::string ReadFor(int ms) { return Read(nullptr, ms); }

    // The login dialogue; the output from the password on (banner, first prompt).
    std::string LogIn(const std::string& password, const std::string& user = "root")
    {
        ReadUntil("login: ");
        Type(user);
        ReadUntil("Password: ");
        Type(password);
        return ReadUntil("commands.");
    }
    const std::vector<std::string>& Receives() const { return m_receives; }
    void ForgetReceives() { m_receives.clear(); }

private:
    std::string Read(const std::string* text, int timeoutMs)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while ((!text || got.find(*text) == std::string::npos) && !m_closed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{m_socket, POLLIN, 0};
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = recv(m_socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
            m_receives.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    int m_socket = -1;
    bool m_closed = false;
    std::vector<std::string> m_receives;
};

// A test that runs one receiver at a time and shows its log when it fails.
class CReceiverTest : public ::testing::Test {
protected:
    void StartReceiver(const std::string& address, const std::string& faults = {})
    {
        ReceiverSetup setup;
        setup.address = address;
        setup.faults = faults;
        m_boxsim.emplace(setup);
        std::string error;
        ASSERT_TRUE(m_boxsim->Start(error)) << error;
    }
    CBoxsim& Receiver() { return *m_boxsim; }
    void TearDown() override
    {
        if (HasFailure() && m_boxsim)
            std::fprintf(stderr, "boxsim's log:\n%s\n", m_boxsim->Log().c_str());
    }

private:
    std::optional<CBoxsim> m_boxsim;
};

}  // namespace boxsim::nettest
