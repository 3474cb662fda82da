/*
 * Opens IPv4 TCP listeners and reads back the port a socket is bound to.
 */
#include "common/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace boxsim {

CUniqueFd ListenTcp(const std::string& address, int port, std::string& error)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return {};
    }
    CUniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    // SO_REUSEADDR lets a restarted server bind while old connections on the port linger; the
    // chain stops at the first failing call, whose errno goes into the message, and the backlog is
    // 16.
    if (!listener.Valid() || setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(listener.Get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        listen(listener.Get(), 16) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + strerror(errno);
        return {};
    }
    return listener;
}

int BoundPort(int socket)
{
    sockaddr_in endpoint{};
    socklen_t size = sizeof endpoint;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&endpoint), &size) != 0)
        return -1;
    // After binding port 0 this is the port the kernel picked, converted back from network byte
    // order.
    return ntohs(endpoint.sin_port);
}

}  // namespace boxsim
