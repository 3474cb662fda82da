/*
 * Start binds the listener, creates an eventfd as the shared stop signal and starts the accept
 * loop, whose callback runs one CServedSession to completion for each accepted socket and hands it
 * the eventfd for its polls. Stop writes to the eventfd, waits in Join and closes the listener.
 */
#include "telnet/telnet_server.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/listener.h"
#include "telnet/served_session.h"

namespace boxsim {

CTelnetServer::CTelnetServer(TelnetConfig config, CJournal& journal, CReceiverNamespaces& receiver)
    : m_config(std::move(config)), m_journal(journal), m_receiver(receiver)
{
}

bool CTelnetServer::Start(std::string& error)
{
    m_listener = ListenTcp(m_config.address, m_config.port, error);
    if (!m_listener.Valid())
        return false;
    m_stop.Reset(eventfd(0, EFD_CLOEXEC));
    if (!m_stop.Valid()) {
        error = "eventfd failed";
        return false;
    }
    // Read back after binding, so a configured port 0 reports the port actually chosen.
    m_port = BoundPort(m_listener.Get());
    if (!m_accepting.Start(m_listener.Get(), m_stop.Get(), [this](CUniqueFd socket) {
            CServedSession(std::move(socket), m_config, m_journal, m_receiver, m_stop.Get()).Run();
        })) {
        error = "no thread for the telnet server";
        return false;
    }
    return true;
}

void CTelnetServer::Stop()
{
    // The Valid check lets Stop run after a Start that failed before the eventfd existed.
    if (m_stop.Valid()) {
        const std::uint64_t one = 1;
        (void)!write(m_stop.Get(), &one, sizeof one);
    }
    m_accepting.Join();
    m_listener.Reset();
}

}  // namespace boxsim
