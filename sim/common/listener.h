#pragma once
// A listening TCP socket on one IPv4 address, so several receivers can share a host
// (127.0.0.2, 127.0.0.3, … or one address per network namespace).
#include <string>

#include "common/unique_fd.h"

namespace boxsim {

// Invalid with `error` set when the address is not IPv4 or cannot be bound.
CUniqueFd ListenTcp(const std::string& address, int port, std::string& error);
// The port a socket is bound to (useful after binding port 0), or -1.
int BoundPort(int socket);

}  // namespace boxsim
