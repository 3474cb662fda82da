#pragma once
// One login's shell: busybox ash, interactive and a login shell, on a pseudo-terminal, in
// the receiver's root, namespaces and rights (see receiver_namespaces.h). The shell prints
// its own banner, echo and error texts; boxsim only carries bytes between the pty and the
// client.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace boxsim {

class CReceiverNamespaces;

class CShellProcess {
public:
    CShellProcess() = default;
    ~CShellProcess() { Hangup(); }
    CShellProcess(const CShellProcess&) = delete;
    CShellProcess& operator=(const CShellProcess&) = delete;

    bool Start(CReceiverNamespaces& namespaces, std::string& error);
    // The pty master, to wait on: readable when the shell wrote something or ended.
    int Terminal() const { return m_master.Get(); }
    bool Write(std::string_view bytes);
    // What the shell wrote: the number of bytes (0: nothing yet), -1 once it has ended.
    ssize_t Read(char* buffer, std::size_t size);
    // Hangs up the terminal as a closing telnet connection does: the shell and its
    // foreground job get SIGHUP (background jobs live on, as on the receiver); a shell
    // that lingers is killed. Safe to call twice.
    void Hangup();

private:
    CUniqueFd m_master;
    pid_t m_pid = -1;
};

}  // namespace boxsim
