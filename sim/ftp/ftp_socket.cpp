/*
 * Runs TCP steps for the FTP server around poll, so a peer that stays silent cannot hold a thread
 * past its timeout or past a stop request. WaitFor is the shared gate: SendAll, ReceiveSome,
 * AcceptFrom and a pending ConnectTo wait through it before they touch the socket. They then use
 * non-blocking calls or retry on EAGAIN, so readiness that vanishes only loops back into another
 * wait. Failures come back as false, -1 or an invalid CUniqueFd.
 */
#include "ftp/ftp_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace boxsim::ftp {

EWait WaitFor(int fd, short events, int stopFd, int timeoutMs)
{
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return EWait::Failed;
    // The stop descriptor is checked before the timeout and before `fd`, so a stop request wins
    // even when `fd` is also ready.
    if (fds[1].revents)
        return EWait::Stopped;
    if (ready == 0)
        return EWait::TimedOut;
    return EWait::Ready;  // errors and hang-ups show in the call that follows
}

bool SendAll(int fd, const char* data, std::size_t size, int stopFd, int timeoutMs)
{
    while (size > 0) {
        // The timeout restarts on every pass, so a peer taking a few bytes at a time can keep one
        // call going well past `timeoutMs`.
        if (WaitFor(fd, POLLOUT, stopFd, timeoutMs) != EWait::Ready)
            return false;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a SIGPIPE to the
        // process.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A zero count is treated as failure so the loop cannot spin without progress.
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long ReceiveSome(int fd, char* buffer, std::size_t size, int stopFd, int timeoutMs)
{
    for (;;) {
        if (WaitFor(fd, POLLIN, stopFd, timeoutMs) != EWait::Ready)
            return -1;
        ssize_t received = ::recv(fd, buffer, size, MSG_DONTWAIT);
        // Zero here is end of stream and goes back to the caller as is.
        if (received >= 0)
            return received;
        if (errno != EAGAIN && errno != EINTR)
            return -1;
    }
}

CUniqueFd Listen(const sockaddr_in& address, int backlog)
{
    CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    // SO_REUSEADDR lets a restarted server bind a port still held by connections in TIME_WAIT.
    if (!fd.Valid() || ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), backlog) != 0)
        return {};
    return fd;
}

CUniqueFd AcceptFrom(int listener, std::optional<in_addr> onlyFrom, int stopFd, int timeoutMs)
{
    for (;;) {
        if (WaitFor(listener, POLLIN, stopFd, timeoutMs) != EWait::Ready)
            return {};
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        CUniqueFd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!fd.Valid()) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                continue;
            return {};
        }
        // A rejected connection is closed when `fd` goes out of scope, and the next wait starts a
        // full timeout again.
        if (!onlyFrom || peer.sin_addr.s_addr == onlyFrom->s_addr)
            return fd;
    }
}

CUniqueFd ConnectTo(const sockaddr_in& local, const sockaddr_in& target, int stopFd, int timeoutMs)
{
    CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in from = local;
    // Port 0 lets the kernel choose the source port; only the local host address is kept.
    from.sin_port = 0;
    if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
        return {};
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS || WaitFor(fd.Get(), POLLOUT, stopFd, timeoutMs) != EWait::Ready)
            return {};
        int error = 0;
        socklen_t length = sizeof error;
        // After a pending connect, SO_ERROR holds its outcome; a writable socket alone does not
        // mean it connected.
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return {};
    }
    // back to blocking mode: every later step polls before it reads or writes anyway
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

sockaddr_in LocalAddress(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

sockaddr_in PeerAddress(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

}  // namespace boxsim::ftp
