#include "telnet/telnet_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/listener.h"
#include "telnet/telnet_session.h"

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
    m_port = BoundPort(m_listener.Get());
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void CTelnetServer::Stop()
{
    if (m_stop.Valid()) {
        const std::uint64_t one = 1;
        (void)!write(m_stop.Get(), &one, sizeof one);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::lock_guard lock(m_mutex);
    for (Connection& connection : m_connections)
        if (connection.thread.joinable())
            connection.thread.join();
    m_connections.clear();
    m_listener.Reset();
}

void CTelnetServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listener.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        CUniqueFd client(accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.Valid())
            continue;
        std::lock_guard lock(m_mutex);
        ForgetFinishedConnections();
        Connection& connection = m_connections.emplace_back();
        connection.thread = std::thread([this, &connection, socket = std::move(client)]() mutable {
            CTelnetSession(std::move(socket), m_config, m_journal, m_receiver, m_stop.Get()).Run();
            connection.done = true;
        });
    }
}

void CTelnetServer::ForgetFinishedConnections()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->done) {
            it->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace boxsim
