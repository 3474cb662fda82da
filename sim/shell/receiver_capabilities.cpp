#include "shell/receiver_capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace boxsim {
namespace {

// Neither CAP_DAC_READ_SEARCH (open_by_handle_at reaches any file of the host's file
// system the root lies on; CAP_DAC_OVERRIDE already covers root's file access) nor
// CAP_SYS_RESOURCE (room reserved for the host on its disks) is among them.
constexpr int kKept[] = {
    CAP_CHOWN,   CAP_DAC_OVERRIDE,   CAP_FOWNER,       CAP_FSETID,        CAP_KILL,
    CAP_SETGID,  CAP_SETUID,         CAP_NET_BIND_SERVICE, CAP_NET_BROADCAST, CAP_NET_ADMIN,
    CAP_NET_RAW, CAP_SYS_CHROOT,     CAP_SYS_BOOT,
};

constexpr std::uint64_t KeptMask()
{
    std::uint64_t mask = 0;
    for (const int capability : kKept)
        mask |= std::uint64_t{1} << capability;
    return mask;
}

}  // namespace

std::uint64_t ReceiverCapabilities() { return KeptMask(); }

bool DropHostCapabilities()
{
    constexpr std::uint64_t kept = KeptMask();
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    for (int capability = 0; capability < 64; ++capability) {
        if ((kept >> capability) & 1)
            continue;
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
            if (errno == EINVAL)
                break;  // past the last capability this kernel knows
            return false;
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, sets) != 0)
        return false;
    for (int word = 0; word < _LINUX_CAPABILITY_U32S_3; ++word) {
        const auto keptWord = static_cast<std::uint32_t>(kept >> (32 * word));
        sets[word].effective &= keptWord;
        sets[word].permitted &= keptWord;
        sets[word].inheritable = 0;
    }
    return syscall(SYS_capset, &header, sets) == 0;
}

}  // namespace boxsim
