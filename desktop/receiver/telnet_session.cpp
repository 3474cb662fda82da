#include "receiver/telnet_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "app/safe_text.h"

namespace boxdeck {

namespace {

constexpr std::string_view kDefaultStepName = "command output";
constexpr std::string_view kLoginStepName = "login";
constexpr std::string_view kLoginIncorrect = "Login incorrect";
constexpr std::string_view kLoginPrompt = "login:";
constexpr std::string_view kPasswordPrompt = "Password:";
constexpr std::string_view kShellBanner = "Enter 'help' for a list of built-in commands.";
// Chunks after the password that may come before the banner.
constexpr int kBannerlessChunksTolerated = 4;
constexpr int kLoginPauseMs = 20;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end)
{
    // Rounded up, so the last slice waits rather than spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// Waits for `events` on `fd` until `end`, pumping between slices of at most 50 ms.
// Returns the poll result of the last slice: 1 ready, 0 time over, -1 error.
int PumpingPoll(int fd, short events, Clock::time_point end, IMessagePump& pump)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int slice = std::min<int>(MillisecondsLeft(end), kPumpSlice.count());
        const int ready = ::poll(&entry, 1, slice);
        const int pollError = errno;
        pump.PumpPendingMessages();
        if (ready > 0)
            return 1;
        if (ready < 0 && pollError != EINTR)
            return -1;
        if (Clock::now() >= end)
            return 0;
    }
}

std::string Seconds(long long milliseconds)
{
    char text[48];
    if (milliseconds % 1000 == 0)
        std::snprintf(text, sizeof text, "%lld s", milliseconds / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

}  // namespace

CTelnetSession::CTelnetSession(std::string_view host, int port, std::string_view user, std::string_view password)
    : m_user(user), m_password(password), m_stepName(kDefaultStepName)
{
    m_endpoint.sin_family = AF_INET;
    m_endpoint.sin_port = htons(static_cast<std::uint16_t>(port));
    const std::string hostText(host);
    if (!hostText.empty() && hostText[0] >= '0' && hostText[0] <= '9') {
        if (::inet_pton(AF_INET, hostText.c_str(), &m_endpoint.sin_addr) != 1) {
            std::fputs("invalid host ip given\n", stdout);
            m_endpoint.sin_addr.s_addr = INADDR_NONE;
        }
        m_hasAddress = true;
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostText.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        std::fputs("\nError\n", stdout);
        return;
    }
    m_endpoint.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    m_hasAddress = true;
    ::freeaddrinfo(found);
}

CTelnetSession::~CTelnetSession()
{
    CloseSocket();
}

void CTelnetSession::SetReceiveLimit(int milliseconds, std::string stepName)
{
    m_receiveLimitMs = std::max(milliseconds, 0);
    m_stepName = std::move(stepName);
    if (IsOpen())
        m_step = StepClock::Starting(m_receiveLimitMs * kStepLimitFactor);
}

CTelnetSession::StepClock CTelnetSession::StepClock::Starting(long long milliseconds)
{
    return {Clock::now() + std::chrono::milliseconds(milliseconds), milliseconds};
}

bool CTelnetSession::FitsCredentialField(std::string_view text)
{
    return text.size() <= kMaxCredentialLength;
}

int CTelnetSession::Login()
{
    if (!CredentialsFit())
        return kTelnetFailed;
    m_output.Reset();
    CloseSocket();
    if (!Connect())
        return kTelnetSocketError;

    LoginStep step = LoginStep::WaitLogin;
    int bannerlessChunks = 0;
    const int limitMs = std::min(m_receiveLimitMs, kDefaultReceiveLimitMs);
    const StepClock loginClock = StepClock::Starting(static_cast<long long>(limitMs) * kLoginLimitFactor);
    for (;;) {
        char chunk[kChunkBufferSize];
        if (ReceiveWithin(chunk, limitMs, loginClock, kLoginStepName) < 0) {
            CloseSocket();
            return kTelnetSocketError;
        }
        if (ChunkContains(chunk, kLoginIncorrect)) {
            CloseSocket();
            return kTelnetWrongPassword;
        }
        // One step per chunk: a chunk holding both prompts only answers the first.
        switch (step) {
        case LoginStep::WaitLogin:
            if (ChunkContains(chunk, kLoginPrompt)) {
                SendLine(m_user);
                step = LoginStep::WaitPassword;
            }
            break;
        case LoginStep::WaitPassword:
            if (ChunkContains(chunk, kPasswordPrompt)) {
                SendLine(m_password);
                step = LoginStep::WaitBanner;
            }
            break;
        case LoginStep::WaitBanner:
            if (ChunkContains(chunk, kShellBanner)) {
                SetReceiveLimit(m_receiveLimitMs, m_stepName);  // the script's clock starts now
                return kTelnetOk;
            }
            if (bannerlessChunks >= kBannerlessChunksTolerated) {
                CloseSocket();
                return kTelnetFailed;
            }
            ++bannerlessChunks;
            break;
        }
        Pause(kLoginPauseMs);
    }
}

bool CTelnetSession::CredentialsFit()
{
    // Cutting a password would lock the operator out with a wrong one: refuse instead.
    // Typed at the login prompts: a line break inside would end the line early and the
    // rest would reach the shell as a command.
    for (const auto& [what, text] : {std::pair{"user name", &m_user}, std::pair{"password", &m_password}})
        if (const std::string problem = LoginTextProblem(what, *text); !problem.empty()) {
            Log("Error: " + problem);
            return false;
        }
    return true;
}

bool CTelnetSession::Connect()
{
    // The limited broadcast address (a bad dotted address) never takes a TCP connection.
    if (!m_hasAddress || m_endpoint.sin_addr.s_addr == INADDR_NONE)
        return false;
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_socket < 0)
        return false;
    const auto end = Clock::now() + std::chrono::milliseconds(kConnectLimitMs);
    bool connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&m_endpoint), sizeof m_endpoint) == 0;
    if (!connected && errno == EINPROGRESS) {
        const int ready = PumpingPoll(m_socket, POLLOUT, end, Pump());
        int error = 0;
        socklen_t length = sizeof error;
        connected = ready == 1 && ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        if (ready == 0)
            Log("Error: the receiver did not take the connection within " + Seconds(kConnectLimitMs) + ".");
    }
    if (!connected) {
        CloseSocket();
        return false;
    }
    // Back to blocking sends, but bounded; typed bytes leave at once, one per segment.
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) & ~O_NONBLOCK);
    const timeval sendLimit{kConnectLimitMs / 1000, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    const int noDelay = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return true;
}

void CTelnetSession::SendLine(std::string_view text)
{
    for (const char byte : text) {
        (void)::send(m_socket, &byte, 1, MSG_NOSIGNAL);
        Pause(kTypingPauseMs);
    }
    const char lineFeed = '\n';
    (void)::send(m_socket, &lineFeed, 1, MSG_NOSIGNAL);
    Pause(kTypingPauseMs);
}

int CTelnetSession::Receive(char (&chunk)[kChunkBufferSize])
{
    return ReceiveWithin(chunk, m_receiveLimitMs, m_step, m_stepName);
}

int CTelnetSession::ReceiveWithin(char (&chunk)[kChunkBufferSize], int limitMs, const StepClock& step,
                                  std::string_view stepName)
{
    chunk[0] = '\0';
    if (m_socket < 0)
        return -1;
    const auto silenceEnd = Clock::now() + std::chrono::milliseconds(limitMs);
    const auto end = std::min(silenceEnd, step.end);
    for (;;) {
        // Checked before the poll too: a receiver that never pauses always has data ready.
        const int ready = Clock::now() >= step.end ? 0 : PumpingPoll(m_socket, POLLIN, end, Pump());
        if (ready == 0 && end == silenceEnd)
            Log("Error: the receiver sent nothing for " + Seconds(limitMs) + " (" + std::string(stepName) + ")");
        else if (ready == 0)
            Log("Error: the receiver did not finish within " + Seconds(step.limitMs) + " (" + std::string(stepName) +
                ")");
        if (ready <= 0)
            return -1;
        const ssize_t received = ::recv(m_socket, chunk, kChunkSize, 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (received <= 0)
            return -1;  // closed by the receiver, or broken
        chunk[received] = '\0';
        for (ssize_t i = 0; i < received; ++i)
            m_negotiator.ProcessByte(m_socket, static_cast<unsigned char>(chunk[i]));
        m_output.NextChunk(chunk, static_cast<std::size_t>(received));
        return static_cast<int>(received);
    }
}

void CTelnetSession::Close()
{
    CloseSocket();
    m_receiveLimitMs = kDefaultReceiveLimitMs;
    m_stepName = kDefaultStepName;
    m_step = {};
}

void CTelnetSession::CloseSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

bool CTelnetSession::ChunkContains(const char* chunk, std::string_view marker) const
{
    return m_output.Contains(chunk, marker);
}

void CTelnetSession::SplitOutputLines(const char* chunk, const std::function<void(std::string_view line)>& onLine)
{
    m_output.SplitLines(chunk, onLine);
}

int CTelnetSession::ReceiveUntil(int pauseMs, const std::function<bool(const char* chunk)>& onChunk)
{
    for (;;) {
        char chunk[kChunkBufferSize];
        if (Receive(chunk) < 0)
            return kTelnetSocketError;
        if (onChunk(chunk))
            return kTelnetOk;
        Pause(pauseMs);
    }
}

void CTelnetSession::Pause(int milliseconds)
{
    PumpingSleep(Pump(), milliseconds);
}

void CTelnetSession::Log(std::string_view text)
{
    if (m_operator) {
        m_operator->AppendLog(text);
        return;
    }
    // Report lines come from the receiver: its control bytes stay off the terminal.
    const std::string shown = EscapeControlBytes(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool CTelnetSession::LogIfReport(std::string_view line)
{
    if (line.empty() || line.front() != '#')
        return false;
    Log(line);
    if (m_operator)
        m_operator->PumpPendingMessages();
    return true;
}

IMessagePump& CTelnetSession::Pump()
{
    static CNoPump noPump;
    return m_operator ? static_cast<IMessagePump&>(*m_operator) : noPump;
}

}  // namespace boxdeck
