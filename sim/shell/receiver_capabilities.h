#pragma once
// The rights of root inside the receiver. Its shell runs as root on the test machine, so
// every capability that acts on the machine as a whole (the clock, kernel modules, raw
// devices, mounts, ptrace, the kernel log, ...) is taken away for good: from the bounding
// set, so no program the shell runs can get it back, and from the sets of the process.
// What stays is root's own business: its files, its processes, its user ids, its network
// stack (the receiver has one of its own), chroot, and reboot, which ends only the
// receiver's PID namespace.
#include <cstdint>

namespace boxsim {

// The capabilities the receiver's root keeps, one bit per capability number.
std::uint64_t ReceiverCapabilities();

// Drops every other capability for this process and all it runs. Only system calls: safe
// in a child forked from a process with threads. False when the kernel refused a step.
bool DropHostCapabilities();

}  // namespace boxsim
