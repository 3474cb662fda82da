// Linked into every test that talks over the network: before main, the process moves into
// a network namespace of its own with only its loopback up. Its 127.0.0.x addresses and
// the ports 21 and 23 are then its own, so such tests run side by side without meeting
// each other or a server of the host, and nothing they do reaches the host's network.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool LoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// Without root the tests that need the network skip, and nothing listens on 21 or 23.
struct COwnNetwork {
    COwnNetwork()
    {
        if (geteuid() != 0)
            return;
        if (unshare(CLONE_NEWNET) != 0 || !LoopbackUp()) {
            std::fprintf(stderr, "cannot give this test a network of its own: %s\n", std::strerror(errno));
            std::_Exit(1);
        }
    }
};

const COwnNetwork ownNetwork;

}  // namespace
