#pragma once
// Helpers of the FTP server tests: files in a temporary receiver root, addresses and a
// bare control client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "net/net_test_util.h"

namespace boxsim::ftptest {

using CTempDir = nettest::TempDir;
using nettest::ReadFile;

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline sockaddr_in Address(const std::string& host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

inline boxsim::CUniqueFd Connect(const sockaddr_in& address)
{
    boxsim::CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval timeout{5, 0};  // a hung server fails the test instead of hanging it
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fd.Reset();
    return fd;
}

// Reads until the peer closes (or the receive time-out strikes).
inline std::string ReadAll(int fd)
{
    std::string text;
    char buffer[8192];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// One control connection, read a reply line at a time (the server sends one-line replies).
class CControlClient {
public:
    explicit CControlClient(const sockaddr_in& server) : m_fd(Connect(server)) {}
    bool Connected() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }

    std::string ReadReply()
    {
        for (;;) {
            size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 2);
                return line;
            }
            char buffer[1024];
            ssize_t n = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return "<closed>";
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }
    std::string Command(const std::string& line)
    {
        std::string wire = line + "\r\n";
        ::send(m_fd.Get(), wire.data(), wire.size(), MSG_NOSIGNAL);
        return ReadReply();
    }

private:
    boxsim::CUniqueFd m_fd;
    std::string m_pending;
};

}  // namespace boxsim::ftptest
