/*
 * Runs one accept thread that polls the listener and the stop eventfd together, gives each
 * accepted socket to a new thread running the Serve callback, and reaps finished threads under
 * m_mutex. Start must come before Join, and Join only returns once the loop thread has seen the
 * stop descriptor.
 */
#include "common/accept_loop.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace boxsim {

bool CAcceptLoop::Start(int listener, int stop, Serve serve)
{
    // A second Start while the loop thread exists is refused, so the listener and callback are
    // never swapped under a running loop.
    if (m_thread.joinable())
        return false;
    m_listener = listener;
    m_stop = stop;
    m_serve = std::move(serve);
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CAcceptLoop::Join()
{
    if (m_thread.joinable())
        m_thread.join();
    // The loop thread has ended here, so no new connections are added; each remaining connection
    // thread is joined.
    std::lock_guard lock(m_mutex);
    for (Connection& connection : m_connections)
        if (connection.thread.joinable())
            connection.thread.join();
    m_connections.clear();
}

void CAcceptLoop::Loop()
{
    for (;;) {
        // a bounded wait, so finished connections are joined even when nobody connects
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop, POLLIN, 0}};
        const int ready = poll(fds, 2, 1000);
        JoinFinished();
        // A poll error other than EINTR, or any event on the stop descriptor, ends the loop;
        // accepted connections keep running until Join.
        if ((ready < 0 && errno != EINTR) || fds[1].revents)
            return;
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            continue;
        CUniqueFd socket(accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (socket.Valid())
            StartConnection(std::move(socket));
    }
}

void CAcceptLoop::StartConnection(CUniqueFd socket)
{
    std::lock_guard lock(m_mutex);
    // std::list keeps this element's address stable while others are erased, which the thread's
    // captured reference relies on.
    Connection& connection = m_connections.emplace_back();
    try {
        connection.thread = std::thread([this, &connection, socket = std::move(socket)]() mutable {
            m_serve(std::move(socket));
            // Set only after serving returns, so JoinFinished joins only threads that are about to
            // end.
            connection.done = true;
        });
    } catch (const std::system_error&) {
        m_connections.pop_back();  // no thread to be had: the connection closes unanswered
    }
}

void CAcceptLoop::JoinFinished()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_connections.erase(it);
    }
}

}  // namespace boxsim
