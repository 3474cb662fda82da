/*
 * Runs the FTP listener behind a private implementation. Start opens the root, binds the
 * configured IPv4 address and creates an eventfd for stopping. It then hands the listening socket
 * and that eventfd to an accept loop, which calls Serve for each control connection. Serve runs
 * one CFtpSession to its end with a context sharing the root, configuration, journal and stop
 * eventfd. Stop writes the eventfd, joins the loop and only then closes the listener and eventfd.
 */
#include "ftp/ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/accept_loop.h"
#include "common/journal.h"
#include "ftp/ftp_root.h"
#include "ftp/ftp_session.h"
#include "ftp/ftp_socket.h"
#include "common/unique_fd.h"

namespace boxsim {

class CFtpServer::CImpl {
public:
    CImpl(FtpConfig config, CJournal& journal) : m_config(std::move(config)), m_journal(journal) {}

    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }

private:
    void Serve(CUniqueFd control);

    FtpConfig m_config;
    CJournal& m_journal;
    ftp::CFtpRoot m_root;
    CUniqueFd m_listener;
    CUniqueFd m_stop;  // an eventfd: once written, every wait of every session ends
    int m_port = 0;
    CAcceptLoop m_accepting;
};

bool CFtpServer::CImpl::Start(std::string& error)
{
    // A second Start while running is refused; after Stop, Start may run again because each
    // descriptor is replaced.
    if (m_accepting.Running()) {
        error = "the FTP server runs already";
        return false;
    }
    if (!m_root.Open(m_config.rootDir, error))
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // With port 0 the kernel chooses, and the real port is read back from the bound socket below.
    address.sin_port = htons(static_cast<std::uint16_t>(m_config.port));
    if (::inet_pton(AF_INET, m_config.address.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + m_config.address;
        return false;
    }
    // Backlog of 16 pending control connections.
    m_listener = ftp::Listen(address, 16);
    if (!m_listener.Valid()) {
        error = "cannot listen on " + m_config.address + ":" + std::to_string(m_config.port) + ": " +
                std::strerror(errno);
        return false;
    }
    m_stop.Reset(::eventfd(0, EFD_CLOEXEC));
    if (!m_stop.Valid()) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    m_port = ntohs(ftp::LocalAddress(m_listener.Get()).sin_port);
    if (!m_accepting.Start(m_listener.Get(), m_stop.Get(), [this](CUniqueFd control) { Serve(std::move(control)); })) {
        error = "no thread for the FTP server";
        return false;
    }
    return true;
}

void CFtpServer::CImpl::Stop()
{
    if (!m_accepting.Running())
        return;
    // An eventfd takes an 8-byte counter, and any nonzero write makes it readable for every waiter
    // at once.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_stop.Get(), &one, sizeof one);
    m_accepting.Join();
    // Closed only after Join, so no thread still waits on either descriptor when it closes.
    m_listener.Reset();
    m_stop.Reset();
}

void CFtpServer::CImpl::Serve(CUniqueFd control)
{
    // Each reply goes out whole: without this, the "226" after a transfer waits for the
    // client's delayed ACK of the "150" (40 ms on Linux), and clients wait with it.
    const int on = 1;
    ::setsockopt(control.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The session is a temporary: Run returns when the client is done, and its destructor then
    // closes the control socket.
    ftp::CFtpSession(std::move(control), ftp::SSessionContext{m_root, m_config, m_journal, m_stop.Get()}).Run();
}

CFtpServer::CFtpServer(FtpConfig config, CJournal& journal)
    : m_impl(std::make_unique<CImpl>(std::move(config), journal))
{
}

CFtpServer::~CFtpServer()
{
    Stop();
}

bool CFtpServer::Start(std::string& error)
{
    return m_impl->Start(error);
}

void CFtpServer::Stop()
{
    m_impl->Stop();
}

int CFtpServer::Port() const
{
    return m_impl->Port();
}

}  // namespace boxsim
