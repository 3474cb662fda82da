/*
 * Drives one client connection on the calling thread: Run sends the server's option offers, runs
 * the login dialogue, starts a shell, then relays bytes both ways until either side ends or the
 * stop descriptor becomes readable. Client bytes go through CTelnetInput, and its plain data
 * collects in m_typed; the login reads from there and Converse hands the rest to the shell. Shell
 * output passes the cursor-query, telnet-encoding and fault filters before SendRaw. Every poll
 * here also watches the stop descriptor, so a server stop ends any wait.
 */
#include "telnet/served_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "common/credentials.h"
#include "common/journal.h"
#include "shell/receiver_namespaces.h"
#include "shell/shell_process.h"
#include "telnet/telnet_server.h"

namespace boxsim {
namespace {

constexpr int kLoginTimeoutMs = 60000;  // login(1) gives up after a minute, so do we
constexpr int kLoginAttempts = 3;

}  // namespace

// Each fault filter is built from config.faults here, so the state they keep (bytes passed, pieces
// sent) starts fresh for every connection.
CServedSession::CServedSession(CUniqueFd socket, const TelnetConfig& config, CJournal& journal,
                               CReceiverNamespaces& receiver, int stopFd)
    : m_socket(std::move(socket)), m_config(config), m_journal(journal), m_receiver(receiver), m_stopFd(stopFd),
      m_chunk(config.faults.chunkSize), m_delay(config.faults.delay), m_dropAfter(config.faults.dropAfterBytes),
      m_dropOn(config.faults.dropOnTexts), m_silent(config.faults.silentAfterLogin)
{
    const int on = 1;  // every piece of output leaves as it is written
    setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval patience{10, 0};  // a client that reads nothing for 10 s is gone
    // Once this timeout expires, send fails, SendRaw returns false and the session ends.
    setsockopt(m_socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
}

void CServedSession::Run()
{
    // The offers go out raw because they already are telnet commands; SendText would double their
    // IAC bytes.
    if (!SendRaw(ServerOffers()) || !Login())
        return;
    CShellProcess shell;
    std::string error;
    // A shell that cannot start is reported on stderr and, as plain text, to the client; the
    // connection then closes as Run returns.
    if (!shell.Start(m_receiver, error)) {
        std::fprintf(stderr, "boxsim: %s\n", error.c_str());
        SendText("Cannot start the shell\n");
        return;
    }
    Converse(shell);
}

bool CServedSession::Login()
{
    // Three wrong logins end the connection; an empty user name only re-prompts and does not use
    // up an attempt.
    for (int attempt = 0; attempt < kLoginAttempts; ++attempt) {
        std::string user, password;
        do {
            if (!SendText(m_config.hostname + " login: ") || !ReadLine(true, user))
                return false;
        } while (user.empty());
        // The password is read without echo, and ReadLine then skips echoing the line end as well,
        // so this "\n" moves the client to the next line.
        if (!SendText("Password: ") || !ReadLine(false, password) || !SendText("\n"))
            return false;
        // Only root is accepted, checked against the shadow file under rootDir; any other name
        // fails after the same pause and message as a wrong password.
        if (user == "root" && CheckRootPassword(m_config.rootDir, password))
            return true;
        // Even the third failure pauses and prints "Login incorrect" before the loop ends with
        // false.
        if (!Pause(m_config.loginFailDelay) || !SendText("Login incorrect\n"))
            return false;
    }
    return false;
}

// Takes bytes from m_typed one at a time, so whatever follows the line end stays there for the
// next prompt or, after login, for the shell. Echo goes out byte by byte through the telnet
// encoder. It waits for more client data, at most 60 s each time, only when m_typed runs dry.
bool CServedSession::ReadLine(bool echo, std::string& line)
{
    line.clear();
    for (;;) {
        while (!m_typed.empty()) {
            const char byte = m_typed.front();
            m_typed.erase(0, 1);
            // The codec has already turned CR LF and CR NUL into a single CR, so one Enter ends
            // exactly one line.
            if (byte == '\r' || byte == '\n')
                return !echo || SendText("\n");
            if (byte == '\0')
                continue;
            line += byte;
            if (echo && !SendText(std::string_view(&byte, 1)))
                return false;
        }
        if (AwaitClient(kLoginTimeoutMs) != Wait::Ready || !ReceiveFromClient())
            return false;
    }
}

// Stop wins when both descriptors are ready; a poll that times out (0) or fails counts as Closed.
CServedSession::Wait CServedSession::AwaitClient(int timeoutMs)
{
    pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR)
        return Wait::Ready;  // nothing read; the caller simply waits again
    if (ready <= 0)
        return Wait::Closed;
    return fds[1].revents ? Wait::Stopped : Wait::Ready;
}

// Reads what the client sent, answers its negotiation and keeps the data in m_typed.
bool CServedSession::ReceiveFromClient()
{
    char buffer[4096];
    const ssize_t got = recv(m_socket.Get(), buffer, sizeof buffer, 0);
    // recv returning 0 means the client closed; an error ends the session unless it was an
    // interrupt, which reports success with nothing added.
    if (got <= 0)
        return got < 0 && errno == EINTR;
    CTelnetInput::Result result = m_input.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    JournalNewAnswers();
    m_typed += result.data;
    return result.replies.empty() || SendRaw(result.replies);
}

// m_answersJournalled marks how far Answers() has been written out, so each answer is recorded
// once even though the list keeps growing across Feed calls.
void CServedSession::JournalNewAnswers()
{
    const auto& answers = m_input.Answers();
    for (; m_answersJournalled < answers.size(); ++m_answersJournalled)
        m_journal.Record("negotiation", answers[m_answersJournalled]);
}

void CServedSession::Converse(CShellProcess& shell)
{
    if (!m_typed.empty() && !ToShell(shell, std::exchange(m_typed, {})))
        return;  // typed ahead during the login
    for (;;) {
        // No timeout. Stop is checked first, then shell output, then client input, so within one
        // wakeup the client gets the shell's output before its new keystrokes are forwarded.
        pollfd fds[3] = {{m_socket.Get(), POLLIN, 0}, {shell.Terminal(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents)
            return;
        if (fds[1].revents) {
            char buffer[4096];
            // Read returns 0 when nothing is ready yet, and such a wakeup is simply ignored.
            const ssize_t got = shell.Read(buffer, sizeof buffer);
            if (got < 0)
                return;  // the shell ended (exit): the receiver closes the connection
            if (got > 0 && !ToClient(std::string_view(buffer, static_cast<std::size_t>(got))))
                return;
        }
        if (fds[0].revents) {
            if (!ReceiveFromClient())
                return;
            // std::exchange empties m_typed as it hands the data over, so no byte reaches the
            // shell twice.
            if (!ToShell(shell, std::exchange(m_typed, {})))
                return;
        }
    }
}

// Command lines are split out only to judge and journal them; the bytes themselves, line ends
// included, go to the shell unchanged in one Write. When a line matches a drop-on text nothing
// from this batch is written, and false ends Converse, so Run returns and `shell` is hung up by
// its destructor.
bool CServedSession::ToShell(CShellProcess& shell, const std::string& data)
{
    if (!m_silent.PassesInput())
        return true;  // a hung receiver reads and forgets
    std::string pending;
    for (const char byte : data) {
        if (const auto line = m_commandLine.Add(byte)) {
            if (m_dropOn.Drops(*line))
                return false;  // the line end never reaches the shell: the command does not run
            m_journal.Record("telnet", *line);
        }
        pending += byte;
    }
    return shell.Write(pending);
}

// Order: cursor queries removed, telnet encoding, the silent filter, the drop-after cut, the chunk
// split, and a delay pause before each piece. Drop-after counts wire bytes, so the CR added before
// each LF counts too. With drop-after 10 and chunk 4, 12 wire bytes become 10, sent as 4, 4 and 2;
// Dropped() is then true and the connection closes.
bool CServedSession::ToClient(std::string_view shellOutput)
{
    const std::string wire = m_silent.Pass(m_output.Encode(m_cursorQueries.Pass(shellOutput)));
    for (const std::string& piece : m_chunk.Split(m_dropAfter.Pass(wire)))
        if (!Pause(m_delay.PauseBeforeNext()) || !SendRaw(piece))
            return false;
    return !m_dropAfter.Dropped();
}

// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. A zero or failed send, the send timeout included, gives false.
bool CServedSession::SendRaw(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = send(m_socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A pause that ends early (false) when the server stops.
bool CServedSession::Pause(std::chrono::milliseconds pause)
{
    // Zero or negative pauses return at once without polling.
    if (pause.count() <= 0)
        return true;
    pollfd stop{m_stopFd, POLLIN, 0};
    // poll returns 0 only when the whole pause has run out; a readable stop descriptor or a poll
    // error gives false.
    return poll(&stop, 1, static_cast<int>(pause.count())) == 0;
}

}  // namespace boxsim
