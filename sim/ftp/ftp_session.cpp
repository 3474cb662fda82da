/*
 * Serves one control connection. Run greets the client, reads lines, journals each one with PASS
 * masked, and sends the reply Dispatch returns. It stops at QUIT, disconnect, idle timeout or
 * server stop. Dispatch looks the verb up in kCommands and calls its handler; transfer handlers
 * send their own 150 before returning the final reply. PORT and PASV only store a target or a
 * listening socket; OpenDataConnection consumes it, so each transfer needs a fresh one. Configured
 * faults act through filter objects during RETR and STOR.
 */
#include "ftp/ftp_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <system_error>
#include <vector>

#include "common/credentials.h"
#include "common/journal.h"
#include "faults/disk_full.h"
#include "faults/ftp_break_after.h"
#include "faults/ftp_flip_byte.h"
#include "faults/ftp_refuse.h"
#include "ftp/ftp_format.h"
#include "ftp/ftp_socket.h"

namespace boxsim::ftp {

namespace {

constexpr std::size_t kChunk = 8192;
// Bytes buffered without a newline beyond this end the session after a 500 reply.
constexpr std::size_t kMaxLine = 4096;
// Five minutes without input on the control connection ends the session.
constexpr int kIdleTimeoutMs = 300'000;
constexpr int kDataTimeoutMs = 30'000;     // a data peer that stalls this long aborts the transfer
constexpr int kConnectTimeoutMs = 10'000;  // for the data connection in either mode
// A fifo or a device in the root must not block the session when it is opened.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY;

const std::string kAborted = "426 Connection closed; transfer aborted.";
const std::string kNoDataConnection = "425 Can't open data connection.";
const std::string kOutsideRoot = "550 Permission denied.";

// result is -errno: -ENOENT, for example, gives "550 No such file or directory.".
std::string Failure(int result)
{
    return "550 " + std::system_category().message(-result) + ".";
}

std::string Upper(std::string text)
{
    // Taking each char as unsigned char keeps toupper defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Loops over short writes and restarts after EINTR; any other error or a zero-byte write returns
// false.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// Searched linearly for an exact upper-case verb; only USER, PASS, SYST, NOOP and QUIT work before
// login.
const CFtpSession::SCommand CFtpSession::kCommands[] = {
    {"USER", &CFtpSession::User, false}, {"PASS", &CFtpSession::Pass, false},
    {"SYST", &CFtpSession::Syst, false}, {"NOOP", &CFtpSession::Noop, false},
    {"QUIT", &CFtpSession::Quit, false}, {"PWD", &CFtpSession::Pwd, true},
    {"XPWD", &CFtpSession::Pwd, true},   {"CWD", &CFtpSession::Cwd, true},
    {"CDUP", &CFtpSession::Cdup, true},  {"TYPE", &CFtpSession::Type, true},
    {"PORT", &CFtpSession::Port, true},  {"PASV", &CFtpSession::Pasv, true},
    {"RETR", &CFtpSession::Retr, true},  {"STOR", &CFtpSession::Stor, true},
    {"SIZE", &CFtpSession::Size, true},  {"LIST", &CFtpSession::List, true},
    {"NLST", &CFtpSession::Nlst, true},  {"DELE", &CFtpSession::Dele, true},
    {"MKD", &CFtpSession::Mkd, true},    {"RMD", &CFtpSession::Rmd, true},
};

CFtpSession::CFtpSession(CUniqueFd control, const SSessionContext& context)
    : m_control(std::move(control)), m_context(context)
{
}

void CFtpSession::Run()
{
    if (!Reply("220 FTP server ready."))
        return;
    while (!m_quit) {
        std::optional<std::string> line = ReadLine();
        if (!line)
            return;
        // The password is masked whether PASS comes with an argument or bare, in any letter case.
        bool isPass = Upper(line->substr(0, 5)) == "PASS " || Upper(*line) == "PASS";
        m_context.journal.Record("ftp", isPass ? "PASS ****" : *line);
        // A reply that cannot be sent ends the session, the same as a lost connection.
        if (!Reply(Dispatch(*line)))
            return;
    }
}

std::optional<std::string> CFtpSession::ReadLine()
{
    for (;;) {
        // One receive may bring several lines; each call takes the first and keeps the rest for
        // later calls.
        std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            // Both CRLF and a bare LF end a line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (m_pending.size() > kMaxLine) {
            Reply("500 Command line too long.");
            return std::nullopt;
        }
        char buffer[1024];
        long received = ReceiveSome(m_control.Get(), buffer, sizeof buffer, m_context.stopFd, kIdleTimeoutMs);
        if (received <= 0) {
            // tell an idle client why it is dropped; a closed or stopped one gets nothing
            if (received < 0 && WaitFor(m_control.Get(), POLLIN, m_context.stopFd, 0) == EWait::TimedOut)
                Reply("421 Timeout.");
            return std::nullopt;
        }
        m_pending.append(buffer, static_cast<std::size_t>(received));
    }
}

bool CFtpSession::Reply(std::string_view text)
{
    // Replies use the data timeout, so a client that stops reading holds the session at most that
    // long.
    std::string line = std::string(text) + "\r\n";
    return SendAll(m_control.Get(), line.data(), line.size(), m_context.stopFd, kDataTimeoutMs);
}

std::string CFtpSession::Dispatch(const std::string& line)
{
    // The verb is upper-cased, but the argument keeps the rest verbatim: "CWD a b" gives "a b".
    std::size_t space = line.find(' ');
    std::string verb = Upper(line.substr(0, space));
    std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    for (const SCommand& command : kCommands) {
        if (command.verb != verb)
            continue;
        if (command.needsLogin && !m_loggedIn)
            return "530 Please login with USER and PASS.";
        return (this->*command.handler)(argument);
    }
    return "502 Command not implemented.";
}

std::optional<std::string> CFtpSession::Resolve(const std::string& argument) const
{
    return NormalisePath(m_cwd, argument);
}

// A data connection lasts one transfer; the next needs a fresh PORT or PASV.
CUniqueFd CFtpSession::OpenDataConnection()
{
    int control = m_control.Get();
    // PORT and PASV each clear the other, so at most one of these branches has something to use.
    if (m_passiveListener.Valid()) {
        // Moved out so the listener closes on return whether or not a client connects.
        CUniqueFd listener = std::move(m_passiveListener);
        return AcceptFrom(listener.Get(), PeerAddress(control).sin_addr, m_context.stopFd, kConnectTimeoutMs);
    }
    if (m_activeTarget) {
        sockaddr_in target = *m_activeTarget;
        // Cleared before connecting, so even a failed attempt needs a new PORT.
        m_activeTarget.reset();
        return ConnectTo(LocalAddress(control), target, m_context.stopFd, kConnectTimeoutMs);
    }
    return {};
}

bool CFtpSession::SendOverData(CUniqueFd& data, const std::string& text)
{
    return SendAll(data.Get(), text.data(), text.size(), m_context.stopFd, kDataTimeoutMs);
}

std::string CFtpSession::User(const std::string& argument)
{
    // A new USER logs out first, so a wrong PASS after it leaves the session logged out.
    m_loggedIn = false;
    m_user = argument;
    return "331 Please specify the password.";
}

std::string CFtpSession::Pass(const std::string& argument)
{
    if (m_user.empty())
        return "503 Login with USER first.";
    // The name is consumed: a second PASS needs another USER, or it gets 503.
    std::string user = std::exchange(m_user, {});
    // Only "root" can log in, with the password checked by CheckRootPassword against the
    // configured root directory.
    m_loggedIn = user == "root" && CheckRootPassword(m_context.config.rootDir, argument);
    return m_loggedIn ? "230 Login successful." : "530 Login incorrect.";
}

std::string CFtpSession::Syst(const std::string&)
{
    return "215 UNIX Type: L8";
}

std::string CFtpSession::Pwd(const std::string&)
{
    return "257 " + QuotePath(m_cwd) + " is the current directory";
}

std::string CFtpSession::Cwd(const std::string& argument)
{
    std::optional<std::string> path = Resolve(argument);
    struct stat info {};
    // Stat follows links, so a link to a directory is accepted; the resolved path, not the link
    // target, becomes m_cwd.
    if (!path || m_context.root.Stat(*path, info) != 0 || !S_ISDIR(info.st_mode))
        return "550 Failed to change directory.";
    m_cwd = *path;
    return "250 Directory successfully changed.";
}

std::string CFtpSession::Cdup(const std::string&)
{
    // At "/" the ".." climbs above the root, resolves to nullopt and gives 550.
    return Cwd("..");
}

// Files always move byte for byte: ASCII is accepted for the clients that ask for it,
// but no line ends are rewritten.
std::string CFtpSession::Type(const std::string& argument)
{
    std::string type = Upper(argument);
    if (type == "I" || type == "L 8")
        return "200 Switching to Binary mode.";
    if (type == "A" || type == "A N")
        return "200 Switching to ASCII mode; files still move byte for byte.";
    return "504 Bad TYPE command.";
}

// Data goes only to the host that holds the control connection, never to a third one.
std::string CFtpSession::Port(const std::string& argument)
{
    std::optional<sockaddr_in> target = ParseHostPort(argument);
    if (!target)
        return "501 Illegal PORT command.";
    // A well-formed address for another host gets 500, distinct from the 501 for a malformed one.
    if (target->sin_addr.s_addr != PeerAddress(m_control.Get()).sin_addr.s_addr)
        return "500 Illegal PORT command.";
    // Drops any PASV listener so the next transfer connects out to this target.
    m_passiveListener.Reset();
    m_activeTarget = target;
    return "200 PORT command successful. Consider using PASV.";
}

std::string CFtpSession::Pasv(const std::string&)
{
    sockaddr_in local = LocalAddress(m_control.Get());
    // Listens on the address the client reached, with port 0 letting the kernel choose; the reply
    // reports the chosen port.
    local.sin_port = 0;
    m_activeTarget.reset();
    m_passiveListener = Listen(local, 1);
    if (!m_passiveListener.Valid())
        return "425 Can't open passive connection.";
    return FormatPassiveReply(LocalAddress(m_passiveListener.Get()));
}

// The file of a RETR or STOR, opened unless a fault refuses the transfer or the path is
// bad: nullopt then, else the reply that ends the command.
std::optional<std::string> CFtpSession::OpenTransferFile(std::string_view verb, const std::string& argument,
                                                         int flags, CUniqueFd& file, std::string& path)
{
    // The refusal is checked before the path, so a refused transfer touches no file.
    if (std::optional<std::string> refused = CFtpRefuseFilter(m_context.config.faults.refuseTransfers).Intercept(verb))
        return refused;
    std::optional<std::string> resolved = Resolve(argument);
    if (!resolved)
        return kOutsideRoot;
    int result;
    file = m_context.root.OpenFile(*resolved, kOpenFlags | flags, result);
    if (!file.Valid())
        return Failure(result);
    path = *resolved;
    return std::nullopt;
}

std::string CFtpSession::Retr(const std::string& argument)
{
    CUniqueFd file;
    std::string path;
    if (std::optional<std::string> reply = OpenTransferFile("RETR", argument, O_RDONLY, file, path))
        return *reply;
    struct stat info {};
    // A fifo or device gets past the open but is refused here, before any data connection is made.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return "550 Failed to open file.";
    CUniqueFd data = OpenDataConnection();
    if (!data.Valid())
        return kNoDataConnection;
    Reply("150 Opening BINARY mode data connection for " + argument + " (" + std::to_string(info.st_size) +
          " bytes).");
    CBreakAfterFilter cut(m_context.config.faults.breakAfterBytes);
    char buffer[kChunk];
    for (;;) {
        ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0)
            return "451 Requested action aborted: local error in processing.";
        if (count == 0)
            return "226 Transfer complete.";  // the data connection closes on return, before this reply
        // Under the break-after fault only the bytes still allowed are sent; once Broken, the
        // transfer ends with that fault's reply.
        std::size_t allowed = cut.Pass(static_cast<std::size_t>(count));
        if (!SendAll(data.Get(), buffer, allowed, m_context.stopFd, kDataTimeoutMs))
            return kAborted;
        if (cut.Broken())
            return std::string(CBreakAfterFilter::kReply);
    }
}

// The file is written as the data arrives, so a broken upload leaves what came.
std::string CFtpSession::Stor(const std::string& argument)
{
    CUniqueFd file;
    std::string path;
    if (std::optional<std::string> reply = OpenTransferFile("STOR", argument, O_WRONLY | O_CREAT | O_TRUNC, file, path))
        return *reply;
    CUniqueFd data = OpenDataConnection();
    if (!data.Valid())
        return kNoDataConnection;
    Reply("150 Ok to send data.");
    CBreakAfterFilter cut(m_context.config.faults.breakAfterBytes);
    CDiskFullFilter disk(m_context.config.faults.diskFull);
    CFlipByteFilter flip(m_context.config.faults.flipByteAt);
    char buffer[kChunk];
    for (;;) {
        // A count of 0 is the client closing the data connection, which marks the end of the
        // upload.
        long count = ReceiveSome(data.Get(), buffer, sizeof buffer, m_context.stopFd, kDataTimeoutMs);
        if (count < 0)
            return kAborted;
        if (count == 0)
            return "226 Transfer complete.";
        // Break-after cuts first and the disk-full fault limits what remains; bytes beyond are
        // never written.
        std::size_t allowed = disk.Pass(cut.Pass(static_cast<std::size_t>(count)));
        // The flip fault alters the buffer in place, before it reaches the file.
        flip.Pass(buffer, allowed);
        if (!WriteAll(file.Get(), buffer, allowed))
            return errno == ENOSPC ? std::string(CDiskFullFilter::kReply) : "451 Error writing file.";
        if (disk.Full()) {
            // Closed first, then removed by its resolved path, so the disk-full fault leaves no
            // file behind.
            file.Reset();
            m_context.root.Remove(path);
            return std::string(CDiskFullFilter::kReply);
        }
        if (cut.Broken())
            return std::string(CBreakAfterFilter::kReply);
    }
}

std::string CFtpSession::Size(const std::string& argument)
{
    std::optional<std::string> path = Resolve(argument);
    struct stat info {};
    // Stat follows links, so SIZE of a link to a regular file reports the target's size.
    if (!path || m_context.root.Stat(*path, info) != 0 || !S_ISREG(info.st_mode))
        return "550 Could not get file size.";
    return "213 " + std::to_string(info.st_size);
}

// LIST and NLST take options ("-la") before the path, as clients send them to ls.
std::string CFtpSession::Listing(const std::string& argument, bool names)
{
    std::string target;
    bool withHidden = false;
    std::size_t position = 0;
    while (position < argument.size()) {
        // A missing space makes find return npos, which min turns into the end of the argument.
        std::size_t end = std::min(argument.find(' ', position), argument.size());
        std::string word = argument.substr(position, end - position);
        // Options count only before the path, and any option containing 'a' adds dot files: "-la
        // /tmp" lists /tmp with them.
        if (word.starts_with('-') && target.empty())
            withHidden = withHidden || word.find('a') != std::string::npos;
        else if (!word.empty())
            target = argument.substr(position);  // the rest, spaces and all, is the path
        if (!target.empty())
            break;
        position = end + 1;
    }
    // An empty target, as for a bare LIST, resolves to m_cwd.
    std::optional<std::string> path = Resolve(target);
    if (!path)
        return kOutsideRoot;
    std::vector<SDirEntry> entries;
    struct stat info {};
    int result = m_context.root.Stat(*path, info);
    // A link to a directory lists the directory's contents; anything else, a missing path
    // included, goes to LinkStat, whose error becomes the reply.
    if (result == 0 && S_ISDIR(info.st_mode)) {
        result = m_context.root.ListDirectory(*path, withHidden, entries);
    } else {
        SDirEntry entry;
        result = m_context.root.LinkStat(*path, entry);
        // The shown name is the argument as typed, not the resolved path.
        entry.name = target;
        entries.push_back(std::move(entry));
    }
    if (result != 0)
        return Failure(result);
    // Sorted by byte order of name, because readdir returns entries in no fixed order.
    std::sort(entries.begin(), entries.end(), [](const SDirEntry& a, const SDirEntry& b) { return a.name < b.name; });
    std::string text;
    // One timestamp for every line, so all lines use the same half-year cutoff.
    std::time_t now = std::time(nullptr);
    for (const SDirEntry& entry : entries)
        text += (names ? entry.name : FormatListLine(entry, now)) + "\r\n";
    // The listing is complete before the data connection opens, so a failed listing leaves PORT or
    // PASV unused.
    CUniqueFd data = OpenDataConnection();
    if (!data.Valid())
        return kNoDataConnection;
    Reply("150 Here comes the directory listing.");
    return SendOverData(data, text) ? "226 Directory send OK." : kAborted;
}

std::string CFtpSession::List(const std::string& argument)
{
    return Listing(argument, false);
}

std::string CFtpSession::Nlst(const std::string& argument)
{
    return Listing(argument, true);
}

// DELE, MKD and RMD: one change to the tree at the resolved path, then `done`; an empty
// `done` answers with the path made, as MKD does.
std::string CFtpSession::ChangeTree(const std::string& argument, int (CFtpRoot::*change)(const std::string&) const,
                                    const std::string& done)
{
    std::optional<std::string> path = Resolve(argument);
    if (!path)
        return kOutsideRoot;
    int result = (m_context.root.*change)(*path);
    // An empty done means MKD: "MKD new" in "/tmp" answers 257 "/tmp/new" created.
    return result != 0 ? Failure(result) : done.empty() ? "257 " + QuotePath(*path) + " created" : done;
}

std::string CFtpSession::Dele(const std::string& argument)
{
    return ChangeTree(argument, &CFtpRoot::Remove, "250 Delete operation successful.");
}

std::string CFtpSession::Mkd(const std::string& argument)
{
    return ChangeTree(argument, &CFtpRoot::MakeDirectory, {});
}

std::string CFtpSession::Rmd(const std::string& argument)
{
    return ChangeTree(argument, &CFtpRoot::RemoveDirectory, "250 Remove directory operation successful.");
}

std::string CFtpSession::Noop(const std::string&)
{
    return "200 NOOP ok.";
}

std::string CFtpSession::Quit(const std::string&)
{
    // Run sends this reply first, then sees m_quit and returns.
    m_quit = true;
    return "221 Goodbye.";
}

}  // namespace boxsim::ftp
