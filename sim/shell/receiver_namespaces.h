#pragma once
// The receiver's own PID and mount namespaces. boxsim moves itself into a private mount
// namespace once, so nothing it mounts is seen by the host and everything goes when it
// ends. An init process, PID 1 of a fresh PID namespace, mounts procfs at <root>/proc,
// shows <root>/.boxsim/dbox as /proc/bus/dbox, runs the boot script /etc/init.d/rcS
// and then reaps orphans. Every login's shell is forked into that PID namespace, so a
// process killed in one session stays dead in the next, and a reboot(2) typed into the
// shell ends only this namespace, never the host. The receiver's processes also get a
// host name and a network stack of their own (only loopback): "hostname" or "ifconfig"
// typed into the shell changes the receiver, not the host. boxsim's servers stay in the
// host's network.
#include <sys/types.h>

#include <mutex>
#include <string>

#include "common/unique_fd.h"

namespace boxsim {

class CReceiverNamespaces {
public:
    static constexpr const char* kInitName = "boxsim-init";

    CReceiverNamespaces(std::string rootDir, std::string hostname)
        : m_rootDir(std::move(rootDir)), m_hostname(std::move(hostname))
    {
    }
    ~CReceiverNamespaces() { Shutdown(); }
    CReceiverNamespaces(const CReceiverNamespaces&) = delete;
    CReceiverNamespaces& operator=(const CReceiverNamespaces&) = delete;

    // Once per process, while it still has a single thread.
    static bool EnterPrivateMountNamespace(std::string& error);

    // Starts init and waits (at most 15 s) until the boot script is done.
    bool Boot(std::string& error);
    // When init has ended (a reboot(2) inside ends the namespace), boots a fresh one.
    // Returns true when it did.
    bool RebootIfEnded();
    // Ends init and with it every process of the namespace; undoes the mounts.
    void Shutdown();

    // fork() into the receiver's PID namespace: 0 in the child, the child's pid (as seen
    // by boxsim) in the parent, -1 on failure. The calling thread must not start threads
    // afterwards (the kernel refuses them once its children go to another PID namespace).
    pid_t ForkInside();

    const std::string& RootDir() const { return m_rootDir; }

private:
    void ForgetNamespaces();
    void UnmountAll();

    std::string m_rootDir;
    std::string m_hostname;
    std::mutex m_mutex;
    pid_t m_initPid = -1;
    CUniqueFd m_pidNamespace, m_netNamespace, m_utsNamespace;
};

// The environment a login shell and the boot script get: HOME=/, the receiver's PATH, ...
// As a null-terminated array that stays valid for the life of the process.
char* const* ReceiverEnvironment();

}  // namespace boxsim
