#pragma once
// Socket steps of the FTP server. Every wait is bounded and also ends when the server's
// stop descriptor becomes readable, so Stop() never waits on a silent peer.
#include <netinet/in.h>

#include <cstddef>
#include <optional>

#include "common/unique_fd.h"

namespace boxsim::ftp {

enum class EWait { Ready, Stopped, TimedOut, Failed };

// Waits until `fd` shows `events`, `stopFd` is readable or `timeoutMs` passes.
EWait WaitFor(int fd, short events, int stopFd, int timeoutMs);

// Sends all bytes; false when the peer went away, the server stops or the peer stalls.
bool SendAll(int fd, const char* data, std::size_t size, int stopFd, int timeoutMs);

// Receives what is there: bytes read, 0 at the end of the stream, -1 on failure or stop.
long ReceiveSome(int fd, char* buffer, std::size_t size, int stopFd, int timeoutMs);

// A listening TCP socket on `address` (port 0 picks one); invalid on failure, errno set.
CUniqueFd Listen(const sockaddr_in& address, int backlog);

// Accepts one connection; when `onlyFrom` is given, connections from other hosts are
// closed and the wait goes on.
CUniqueFd AcceptFrom(int listener, std::optional<in_addr> onlyFrom, int stopFd, int timeoutMs);

// Connects from `local` (any port) to `target`.
CUniqueFd ConnectTo(const sockaddr_in& local, const sockaddr_in& target, int stopFd, int timeoutMs);

sockaddr_in LocalAddress(int fd);
sockaddr_in PeerAddress(int fd);

}  // namespace boxsim::ftp
