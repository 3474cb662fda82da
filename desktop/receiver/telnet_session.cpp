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
#include <optional>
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
constexpr int kLoginPauseMs = 20;
constexpr unsigned char kIacByte = 255;
// How long a shell that has shown its banner may stay quiet before its prompt is taken
// as complete.
constexpr int kPromptSettleMs = 500;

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
    : m_host(host), m_user(user), m_password(password), m_stepName(kDefaultStepName)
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
    m_loginPrompt.clear();
    CloseSocket();
    if (!Connect())
        return kTelnetSocketError;
    const int result = LoginDialogue();
    if (result != kTelnetOk) {
        CloseSocket();
        return result;
    }
    // What the shell printed up to here is the login's; the script reads what follows.
    m_loginPrompt = std::string(m_output.UnfinishedLine());
    m_output.TakeUnfinishedLine();
    while (m_output.TakeLine()) {
    }
    SetReceiveLimit(m_receiveLimitMs, m_stepName);  // the script's clock starts now
    return kTelnetOk;
}

// Each prompt is looked for in what came after the previous answer, wherever the reads
// were cut: a "Password:" sent before the user name was typed is no answer to it.
int CTelnetSession::LoginDialogue()
{
    LoginStep step = LoginStep::WaitLogin;
    const int limitMs = std::min(m_receiveLimitMs, kDefaultReceiveLimitMs);
    const StepClock loginClock = StepClock::Starting(static_cast<long long>(limitMs) * kLoginLimitFactor);
    // The shell's banner must follow the password within one receive limit.
    StepClock bannerClock;
    m_output.Mark();
    for (;;) {
        const StepClock& clock = step == LoginStep::WaitBanner ? bannerClock : loginClock;
        const Received received = ReceiveWithin(limitMs, clock, kLoginStepName, step != LoginStep::WaitBanner);
        if (received == Received::TimedOut && step == LoginStep::WaitBanner) {
            Log("Error: the receiver's shell did not start within " + Seconds(limitMs) + " of the password (login)");
            return kTelnetFailed;
        }
        if (received != Received::Data)
            return kTelnetSocketError;
        if (m_output.Holds(kLoginIncorrect))
            return kTelnetWrongPassword;
        switch (step) {
        case LoginStep::WaitLogin:
            if (m_output.Holds(kLoginPrompt)) {
                SendLine(m_user);
                m_output.Mark();
                step = LoginStep::WaitPassword;
            }
            break;
        case LoginStep::WaitPassword:
            if (m_output.Holds(kPasswordPrompt)) {
                SendLine(m_password);
                m_output.Mark();
                bannerClock = StepClock::Starting(std::min<long long>(limitMs, loginClock.limitMs));
                step = LoginStep::WaitBanner;
            }
            break;
        case LoginStep::WaitBanner:
            if (m_output.Holds(kShellBanner))
                return AwaitLoginPrompt();
            break;
        }
        Pause(kLoginPauseMs);
    }
}

// The shell's prompt follows its banner; a slow receiver may send it in pieces, and
// prompts end with a blank ("# ", "/ # "). A shell that shows none within a moment of
// silence is taken as it is: the scripts then judge a line by what follows its echo.
int CTelnetSession::AwaitLoginPrompt()
{
    const StepClock settle = StepClock::Starting(std::min(m_receiveLimitMs, kDefaultReceiveLimitMs));
    for (;;) {
        const std::string_view line = m_output.UnfinishedLine();
        if (!line.empty() && line.back() == ' ' && line.find(kShellBanner) == std::string_view::npos)
            return kTelnetOk;
        const Received received = ReceiveWithin(kPromptSettleMs, settle, kLoginStepName, false);
        if (received == Received::TimedOut)
            return kTelnetOk;
        if (received == Received::Closed)
            return kTelnetSocketError;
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
        // A byte 255 is the telnet command byte: in data it goes doubled, as one byte.
        const char doubled[2] = {byte, byte};
        const std::size_t length = static_cast<unsigned char>(byte) == kIacByte ? 2 : 1;
        (void)::send(m_socket, doubled, length, MSG_NOSIGNAL);
        Pause(kTypingPauseMs);
    }
    const char lineFeed = '\n';
    (void)::send(m_socket, &lineFeed, 1, MSG_NOSIGNAL);
    Pause(kTypingPauseMs);
}

int CTelnetSession::Receive()
{
    const std::size_t before = m_received;
    if (ReceiveWithin(m_receiveLimitMs, m_step, m_stepName) != Received::Data)
        return -1;
    return static_cast<int>(m_received - before);
}

CTelnetSession::Received CTelnetSession::ReceiveWithin(int limitMs, const StepClock& step, std::string_view stepName,
                                                       bool logTimeOut)
{
    if (m_socket < 0)
        return Received::Closed;
    const auto silenceEnd = Clock::now() + std::chrono::milliseconds(limitMs);
    const auto end = std::min(silenceEnd, step.end);
    for (;;) {
        // Checked before the poll too: a receiver that never pauses always has data ready.
        const int ready = Clock::now() >= step.end ? 0 : PumpingPoll(m_socket, POLLIN, end, Pump());
        if (ready == 0 && logTimeOut && end == silenceEnd)
            Log("Error: the receiver sent nothing for " + Seconds(limitMs) + " (" + std::string(stepName) + ")");
        else if (ready == 0 && logTimeOut)
            Log("Error: the receiver did not finish within " + Seconds(step.limitMs) + " (" + std::string(stepName) +
                ")");
        if (ready == 0)
            return Received::TimedOut;
        if (ready < 0)
            return Received::Closed;
        char chunk[kChunkSize];
        const ssize_t received = ::recv(m_socket, chunk, kChunkSize, 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (received <= 0)
            return Received::Closed;  // closed by the receiver, or broken
        for (ssize_t i = 0; i < received; ++i)
            m_negotiator.ProcessByte(m_socket, static_cast<unsigned char>(chunk[i]));
        m_output.Feed(std::string_view(chunk, static_cast<std::size_t>(received)));
        m_received += static_cast<std::size_t>(received);
        return Received::Data;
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

int CTelnetSession::ReadLines(int pauseMs, const LineHandler& onLine)
{
    for (bool first = true;; first = false) {
        while (std::optional<CTelnetOutput::Line> line = m_output.TakeLine())
            if (onLine(line->text))
                return kTelnetOk;
        if (!first)
            Pause(pauseMs);
        if (Receive() < 0)
            return kTelnetSocketError;
    }
}

int CTelnetSession::ReadToPrompt(std::string_view typed, std::string_view prompt, int pauseMs,
                                 const LineHandler& onLine)
{
    return ReadAnswer(typed, prompt.empty() ? std::string_view(m_loginPrompt) : prompt, pauseMs, onLine);
}

int CTelnetSession::ReadUntilTaken(std::string_view typed, int pauseMs)
{
    return ReadAnswer(typed, {}, pauseMs, {});
}

int CTelnetSession::ReadAnswer(std::string_view typed, std::string_view awaited, int pauseMs, const LineHandler& onLine)
{
    m_output.ExpectEcho(std::string(typed));
    bool lineSeen = false;
    for (bool first = true;; first = false) {
        while (std::optional<CTelnetOutput::Line> line = m_output.TakeLine()) {
            if (line->echo)
                continue;
            lineSeen = true;
            if (onLine && onLine(line->text))
                return kTelnetOk;
        }
        const CLineEcho* echo = m_output.Echo();
        const bool echoDone = !echo || echo->LineEnded();
        bool answered = echoDone && !awaited.empty() && m_output.UnfinishedLine() == awaited;
        if (awaited.empty())
            answered = echo ? echo->Taken() : lineSeen;
        if (answered) {
            m_output.TakeUnfinishedLine();
            return kTelnetOk;
        }
        if (!first)
            Pause(pauseMs);
        if (Receive() < 0)
            return kTelnetSocketError;
    }
}

int CTelnetSession::RunLine(std::string_view line, std::string_view prompt, int pauseMs, const LineHandler& onLine)
{
    SendLine(line);
    return ReadToPrompt(line, prompt, pauseMs, onLine);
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
