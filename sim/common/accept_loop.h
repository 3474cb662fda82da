#pragma once
// The servers' accept loop: a thread that takes every connection on a listening socket
// and serves it on a thread of its own, until the stop descriptor becomes readable.
// Finished connections are joined as it goes, even when nobody connects.
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "common/unique_fd.h"

namespace boxsim {

class CAcceptLoop {
public:
    // Serves one connection to its end, on the connection's own thread.
    using Serve = std::function<void(CUniqueFd connection)>;

    CAcceptLoop() = default;
    ~CAcceptLoop() { Join(); }
    CAcceptLoop(const CAcceptLoop&) = delete;
    CAcceptLoop& operator=(const CAcceptLoop&) = delete;

    // Starts the loop on `listener`; `stop` is an eventfd the owner writes to end it.
    // False when it runs already or no thread could be had.
    bool Start(int listener, int stop, Serve serve);
    // Waits for the loop and every connection to end (the owner wrote `stop` first).
    void Join();
    bool Running() const { return m_thread.joinable(); }

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Loop();
    void StartConnection(CUniqueFd socket);
    void JoinFinished();

    int m_listener = -1;
    int m_stop = -1;
    Serve m_serve;
    std::thread m_thread;
    std::mutex m_mutex;
    std::list<Connection> m_connections;
};

}  // namespace boxsim
