#include "scripted_peer.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace boxdeck::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Polls wait at most this long, so m_stop is seen within roughly one slice.
constexpr int kSliceMs = 10;
constexpr int kAcceptLimitMs = 10000;

const std::string kBanner =
    "\r\n\r\nBuilt-in shell (ash)\r\nEnter 'help' for a list of built-in commands.\r\n\r\n# ";

// This counts the data-carrying segments received on the connection, and gives 0 if TCP_INFO
// cannot be read. ReadAvailable uses it to estimate how many sends a batch of bytes came from.
unsigned DataSegmentsIn(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return info.tcpi_data_segs_in;
}

}  // namespace

CScriptedPeer::CScriptedPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so bind picks a free port. getsockname then reads back which one it was.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("cannot listen on 127.0.0.1");
        return;
    }
    m_port = ntohs(address.sin_port);
}

CScriptedPeer::~CScriptedPeer()
{
    {
        std::lock_guard lock(m_mutex);
        // Setting m_stop under the lock makes Accept and ReadWhile give up within a slice, so the
        // join below cannot hang on a script that is still running.
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    CloseConnection();
    if (m_listener >= 0)
        ::close(m_listener);
}

// The bytes go out only when the thread reaches this step. Returning *this lets the steps be
// chained.
CScriptedPeer& CScriptedPeer::Send(std::string bytes)
{
    m_steps.emplace_back(SendStep{std::move(bytes)});
    return *this;
}

CScriptedPeer& CScriptedPeer::Pause(int milliseconds)
{
    m_steps.emplace_back(PauseStep{milliseconds});
    return *this;
}

CScriptedPeer& CScriptedPeer::WaitFor(std::string text, int limitMs)
{
    m_steps.emplace_back(WaitStep{std::move(text), limitMs});
    return *this;
}

CScriptedPeer& CScriptedPeer::WaitClientClose(int limitMs)
{
    m_steps.emplace_back(WaitCloseStep{limitMs});
    return *this;
}

CScriptedPeer& CScriptedPeer::Chatter(std::string bytes, int everyMs, int limitMs)
{
    m_steps.emplace_back(ChatterStep{std::move(bytes), everyMs, limitMs});
    return *this;
}

CScriptedPeer& CScriptedPeer::Close()
{
    m_steps.emplace_back(CloseStep{});
    return *this;
}

CScriptedPeer& CScriptedPeer::NextConnection()
{
    m_steps.emplace_back(NextConnectionStep{});
    return *this;
}

// Example: "abcde" with piece 2 queues Send("ab"), Pause, Send("cd"), Pause, Send("e"). There is
// no pause before the first piece.
CScriptedPeer& CScriptedPeer::SendInPieces(const std::string& bytes, std::size_t piece, int pauseMs)
{
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (at > 0)
            Pause(pauseMs);
        Send(bytes.substr(at, piece));
    }
    return *this;
}

// This plays a login exchange. The client has to end each answer with "\n" and may add nothing in
// between that the searches would skip past.
CScriptedPeer& CScriptedPeer::Login(const std::string& password, const std::string& user)
{
    return Send("\r\nreceiver login: ")
        .WaitFor(user + "\n")
        .Send("Password: ")
        .WaitFor(password + "\n")
        .Send(kBanner);
}

void CScriptedPeer::Start()
{
    // The thread is started only once, and only if there is a listener.
    if (m_listener >= 0 && !m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void CScriptedPeer::Run()
{
    bool ok = Accept();
    for (const Step& step : m_steps) {
        if (!ok)
            break;
        ok = RunStep(step);
    }
    // Silent to the end: record until the client closes or the test is over.
    if (ok && m_connection >= 0)
        ReadWhile(-1, [] { return false; });
    // m_finished is set after the last read, so WaitDone returns once every recorded byte is in
    // place.
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

bool CScriptedPeer::SendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed client fail instead of raising SIGPIPE. The loop
        // covers partial sends.
        const ssize_t n = ::send(m_connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The step succeeds once the client hangs up. Example: everyMs 100 and limitMs 1000 send the bytes
// about ten times, then fail if the client is still connected.
bool CScriptedPeer::RunChatter(const ChatterStep& chatter)
{
    const auto end = Clock::now() + std::chrono::milliseconds(chatter.limitMs);
    while (Clock::now() < end) {
        if (m_connection < 0 || !SendAll(chatter.bytes))
            return true;  // the client hung up: what the step waits for
        ReadWhile(chatter.everyMs, [] { return false; });
        if (m_connection < 0)
            return true;
    }
    Fail("the client kept listening to the chatter");
    return false;
}

bool CScriptedPeer::RunStep(const Step& step)
{
    if (const auto* send = std::get_if<SendStep>(&step)) {
        if (SendAll(send->bytes))
            return true;
        Fail("the client closed before the peer could send");
        return false;
    }
    if (const auto* chatter = std::get_if<ChatterStep>(&step))
        return RunChatter(*chatter);
    // A pause keeps reading, so the client's bytes are still recorded and a close is noticed.
    if (const auto* pause = std::get_if<PauseStep>(&step)) {
        ReadWhile(pause->milliseconds, [] { return false; });
        return true;
    }
    if (const auto* wait = std::get_if<WaitStep>(&step)) {
        // The search starts where the previous WaitFor match ended. Example: with "new1\nnew1\n"
        // received, two WaitFor("new1\n") calls match at 0 and then at 5, and the cursor ends at
        // 10.
        bool found = ReadWhile(wait->limitMs, [&] {
            const std::string& received = m_connections.back().received;
            const std::size_t at = received.find(wait->text, m_waitCursor);
            if (at == std::string::npos)
                return false;
            m_waitCursor = at + wait->text.size();
            return true;
        });
        if (!found)
            Fail("the client did not send \"" + wait->text + "\"");
        return found;
    }
    if (const auto* wait = std::get_if<WaitCloseStep>(&step)) {
        // Waiting out the limit returns false, as a close does. Only a connection still open
        // afterwards counts as a failure.
        if (m_connection >= 0 && !ReadWhile(wait->limitMs, [] { return false; }) && m_connection >= 0) {
            Fail("the client did not close the connection");
            return false;
        }
        return true;
    }
    if (std::holds_alternative<CloseStep>(step)) {
        CloseConnection();
        return true;
    }
    // Accept adds a new Connection and resets the search cursor, so Received(1) holds only what
    // the second connection sent.
    CloseConnection();  // NextConnectionStep
    return Accept();
}

bool CScriptedPeer::Accept()
{
    const auto end = Clock::now() + std::chrono::milliseconds(kAcceptLimitMs);
    while (Clock::now() < end) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return false;
        }
        pollfd entry{m_listener, POLLIN, 0};
        if (::poll(&entry, 1, kSliceMs) <= 0)
            continue;
        m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // If accept4 fails, the loop keeps polling until kAcceptLimitMs is reached.
        if (m_connection < 0)
            continue;
        const int noDelay = 1;
        ::setsockopt(m_connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back();
        m_waitCursor = 0;
        m_changed.notify_all();
        return true;
    }
    Fail("no client connected");
    return false;
}

// The result is true as soon as done holds. done is always checked under m_mutex. It is false on a
// timeout (only when limitMs is 0 or more), on stop, or on close if done still does not hold after
// the final read.
template <typename Done>
bool CScriptedPeer::ReadWhile(int limitMs, Done done)
{
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (done())
                return true;
            if (m_stop)
                return false;
        }
        if (limitMs >= 0 && Clock::now() >= end)
            return false;
        // After a close, m_connection is -1, and poll ignores a negative descriptor. So a later
        // call only waits for its limit or for stop.
        pollfd entry{m_connection, POLLIN, 0};
        // poll also reports hang-ups. ReadAvailable then reads 0 bytes and reports the close.
        if (::poll(&entry, 1, kSliceMs) > 0 && !ReadAvailable()) {
            std::lock_guard lock(m_mutex);
            return done();  // the client closed: nothing more will come
        }
    }
}

bool CScriptedPeer::ReadAvailable()
{
    // Read until the queue is empty after the segment count was taken, so that the
    // count covers exactly the bytes of this arrival.
    Arrival arrival;
    bool closed = false;
    unsigned segments = 0;
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            arrival.bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            closed = true;
        segments = DataSegmentsIn(m_connection);
        int queued = 0;
        ::ioctl(m_connection, FIONREAD, &queued);
        if (closed || queued == 0)
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        Connection& connection = m_connections.back();
        // The sends are the segments since the previous arrival. Example: a counter at 3 before
        // and 5 now gives 2 sends. A read with no bytes still moves the counter on, but no arrival
        // is recorded for it.
        arrival.sends = static_cast<int>(segments - connection.segments);
        connection.segments = segments;
        if (!arrival.bytes.empty()) {
            connection.received += arrival.bytes;
            connection.arrivals.push_back(std::move(arrival));
        }
    }
    if (closed)
        CloseConnection();
    return !closed;
}

// This can be called more than once. Marking the descriptor -1 keeps it from being closed twice.
void CScriptedPeer::CloseConnection()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

// Only the first reason is kept, so later steps cannot replace the cause.
void CScriptedPeer::Fail(std::string why)
{
    std::lock_guard lock(m_mutex);
    if (m_failure.empty())
        m_failure = std::move(why);
}

bool CScriptedPeer::WaitConnected(int limitMs)
{
    std::unique_lock lock(m_mutex);
    // This is true once the first connection has been accepted, and false if none arrives within
    // the limit.
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return !m_connections.empty(); });
}

bool CScriptedPeer::WaitDone(int limitMs)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_finished; });
    // A timeout and a failed step both give false.
    return m_finished && m_failure.empty();
}

int CScriptedPeer::Connections() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

std::string CScriptedPeer::Received(int index) const
{
    std::lock_guard lock(m_mutex);
    // An index past the last connection gives an empty result rather than an error.
    return index < static_cast<int>(m_connections.size()) ? m_connections[index].received : std::string();
}

std::vector<CScriptedPeer::Arrival> CScriptedPeer::Arrivals(int index) const
{
    std::lock_guard lock(m_mutex);
    return index < static_cast<int>(m_connections.size()) ? m_connections[index].arrivals : std::vector<Arrival>();
}

// This adds up the estimated sends of every arrival on that connection.
int CScriptedPeer::SendCount(int index) const
{
    int sends = 0;
    for (const Arrival& arrival : Arrivals(index))
        sends += arrival.sends;
    return sends;
}

std::string CScriptedPeer::Failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

}  // namespace boxdeck::testing
