#pragma once
// The receiver's own namespaces. An init process, PID 1 of a fresh PID namespace, gets a
// mount namespace of its own whose root is the receiver's root (the host's tree is
// detached from it), mounts procfs at /proc with the machine's kernel settings read-only,
// shows /.boxsim/dbox as /proc/bus/dbox, drops the capabilities that act on the host
// (see receiver_capabilities.h), runs the boot script /etc/init.d/rcS and then reaps
// orphans. Every login's shell is forked into these namespaces with the same rights, so a
// process killed in one session stays dead in the next, and a reboot(2) typed into the
// shell ends only this namespace, never the host. The receiver's processes also get a
// host name, System V IPC and a network stack (only loopback) of their own: "hostname"
// or "ifconfig" typed into the shell never reach the host. boxsim's servers stay in the
// host's network and see the root from outside; they see none of the receiver's mounts.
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
    // Ends init and with it every process of the namespace; the receiver's mounts go with it.
    void Shutdown();

    // fork() into the receiver: 0 in the child, which is in all its namespaces with "/" the
    // receiver's root and only the receiver's capabilities; the child's pid (as seen by
    // boxsim) in the parent, -1 on failure. The calling thread must not start threads
    // afterwards (the kernel refuses them once its children go to another PID namespace).
    pid_t ForkInside();

    const std::string& RootDir() const { return m_rootDir; }

private:
    void ForgetNamespaces();
    bool JoinInside() const;

    std::string m_rootDir;
    std::string m_hostname;
    std::mutex m_mutex;
    pid_t m_initPid = -1;
    CUniqueFd m_pidNamespace, m_netNamespace, m_utsNamespace, m_ipcNamespace, m_mountNamespace;
};

// The environment a login shell and the boot script get: HOME=/, the receiver's PATH, ...
// As a null-terminated array that stays valid for the life of the process.
char* const* ReceiverEnvironment();

}  // namespace boxsim
