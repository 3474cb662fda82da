#include "receiver/ftp_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/safe_text.h"
#include "app/stop_request.h"

namespace boxdeck {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kChunkPause{20};
constexpr milliseconds kLongestWait{45};  // below the 50 ms pump slice, with room for the work between

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string DoneText(std::int64_t done) { return Format("%ld", static_cast<long>(done)); }

Clock::duration Until(Clock::time_point when)
{
    return std::clamp<Clock::duration>(when - Clock::now(), Clock::duration::zero(), kLongestWait);
}

// The path goes to the server as it is: "/tmp/x" names /tmp/x, not a file below the
// login directory. Each segment is escaped for the URL.
std::string FtpUrl(const std::string& host, int port, std::string_view path)
{
    std::string url = "ftp://" + host + ":" + std::to_string(port) + "/";
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // (a length of 0 would make curl measure the text itself)
        if (char* escaped = segment.empty() ? nullptr
                                            : curl_easy_escape(nullptr, segment.data(), static_cast<int>(segment.size()))) {
            url += escaped;
            curl_free(escaped);
        }
        if (slash == std::string_view::npos)
            return url;
        url += '/';
        start = slash + 1;
    }
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

std::size_t AppendText(char* data, std::size_t size, std::size_t count, void* text)
{
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

std::int32_t ProgressTotal(std::int64_t bytes)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes, 1, INT32_MAX));
}

}  // namespace

void EnsureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

UploadPart PlanUploadPart(int part, std::int64_t fileSize)
{
    constexpr std::int64_t kWhole = INT64_MAX;
    switch (part) {
    case 1:
        return {0, kFtpSplitPoint, static_cast<std::int32_t>(kFtpSplitPoint), true};
    case 2:
        if (fileSize <= kFtpSplitPoint)
            return {0, 0, 0, false};
        return {kFtpSplitPoint, kWhole, ProgressTotal(fileSize - kFtpSplitPoint), true};
    default:
        return {0, kWhole, ProgressTotal(fileSize), true};  // an empty file counts as 1 byte
    }
}

// The chunk rhythm of a transfer: what is due between curl's callbacks, on the window thread.
class CFtpTransfer::IPacer {
public:
    virtual ~IPacer() = default;
    // Does what is due now; false when a local failure ends the transfer.
    virtual bool Service(bool curlComplete) = 0;
    // Nothing more is owed once curl has completed.
    virtual bool Finished() const = 0;
    // How long the loop may wait before Service has something to do.
    virtual Clock::duration NextStep() const = 0;
    virtual std::string LocalFailure() const { return {}; }
};

namespace {

// Download: curl delivers at its own pace into a buffer that holds at most one chunk
// ahead; each full chunk is written, counted and followed by its pause. While a chunk
// waits, curl is paused so the buffer stays small.
class CDownloadPacer final : public CFtpTransfer::IPacer {
public:
    CDownloadPacer(COperator& op, CURL* easy, std::FILE* file, Clock::time_point& activity)
        : m_op(op), m_easy(easy), m_file(file), m_activity(activity)
    {
        m_buffer.reserve(2 * kFtpChunkSize);
    }

    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto& me = *static_cast<CDownloadPacer*>(self);
        if (me.m_buffer.size() >= kFtpChunkSize) {
            me.m_curlPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        me.m_buffer.insert(me.m_buffer.end(), data, data + size * count);
        me.m_activity = Clock::now();
        return size * count;
    }

    bool Service(bool curlComplete) override
    {
        if (Clock::now() < m_pauseEnd || m_lastChunkDone)
            return true;
        if (m_buffer.size() >= kFtpChunkSize)
            return Emit(kFtpChunkSize);
        if (curlComplete) {
            m_lastChunkDone = true;  // the short read that ends the file, possibly of nothing
            return Emit(m_buffer.size());
        }
        return true;
    }

    bool Finished() const override { return m_lastChunkDone && Clock::now() >= m_pauseEnd; }

    Clock::duration NextStep() const override
    {
        if (Clock::now() < m_pauseEnd)
            return Until(m_pauseEnd);
        return m_buffer.size() >= kFtpChunkSize ? Clock::duration::zero() : kLongestWait;
    }

    std::string LocalFailure() const override { return m_writeError; }

private:
    bool Emit(std::size_t size)
    {
        if (size > 0 && std::fwrite(m_buffer.data(), 1, size, m_file) != size) {
            m_writeError = std::strerror(errno);
            return false;
        }
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(size));
        m_done += static_cast<std::int64_t>(size);
        m_op.UpdateProgress(DoneText(m_done));
        m_pauseEnd = Clock::now() + kChunkPause;
        if (m_curlPaused) {
            m_curlPaused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);  // may deliver the held data at once
        }
        return true;
    }

    COperator& m_op;
    CURL* m_easy;
    std::FILE* m_file;
    Clock::time_point& m_activity;
    std::vector<char> m_buffer;
    std::int64_t m_done = 0;
    Clock::time_point m_pauseEnd{};
    bool m_curlPaused = false;
    bool m_lastChunkDone = false;
    std::string m_writeError;
};

// Upload: curl asks for data; it gets one chunk read from the local file, then waits
// (paused) until that chunk has been counted and its pause has passed.
class CUploadPacer final : public CFtpTransfer::IPacer {
public:
    CUploadPacer(COperator& op, CURL* easy, std::FILE* file, std::int64_t limit, Clock::time_point& activity)
        : m_op(op), m_easy(easy), m_file(file), m_limit(limit), m_activity(activity)
    {
    }

    static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self)
    {
        auto& me = *static_cast<CUploadPacer*>(self);
        if (me.m_owed) {
            me.m_curlPaused = true;
            return CURL_READFUNC_PAUSE;
        }
        if (me.m_sourceDone)
            return 0;
        const std::size_t wanted = std::min(kFtpChunkSize, size * count);
        std::size_t got = std::fread(buffer, 1, wanted, me.m_file);
        if (std::ferror(me.m_file)) {
            me.m_readError = std::strerror(errno);
            return CURL_READFUNC_ABORT;
        }
        me.m_activity = Clock::now();
        me.m_sourceDone = got < wanted;
        if (me.m_sent + static_cast<std::int64_t>(got) > me.m_limit) {
            // the part ends inside this chunk: send up to its end and stop, nothing more to count
            got = static_cast<std::size_t>(me.m_limit - me.m_sent);
            me.m_sent = me.m_limit;
            me.m_sourceDone = true;
            return got;
        }
        me.m_sent += static_cast<std::int64_t>(got);
        me.m_owed = true;
        return got;
    }

    bool Service(bool) override
    {
        if (m_owed && !m_counted) {
            m_counted = true;
            m_op.UpdateProgress(DoneText(m_sent));
            m_pauseEnd = Clock::now() + kChunkPause;
        }
        if (m_owed && Clock::now() >= m_pauseEnd) {
            m_owed = m_counted = false;
            if (m_curlPaused) {
                m_curlPaused = false;
                curl_easy_pause(m_easy, CURLPAUSE_CONT);
            }
        }
        return true;
    }

    bool Finished() const override { return !m_owed; }

    Clock::duration NextStep() const override
    {
        if (m_owed && !m_counted)
            return Clock::duration::zero();
        return m_owed ? Until(m_pauseEnd) : kLongestWait;
    }

    std::string LocalFailure() const override { return m_readError; }

private:
    COperator& m_op;
    CURL* m_easy;
    std::FILE* m_file;
    std::int64_t m_limit;
    Clock::time_point& m_activity;
    std::int64_t m_sent = 0;
    bool m_owed = false;     // a chunk went out; its count and pause are due
    bool m_counted = false;
    bool m_curlPaused = false;
    bool m_sourceDone = false;
    Clock::time_point m_pauseEnd{};
    std::string m_readError;
};

struct TextSource {
    std::string_view text;
    static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self)
    {
        auto& me = *static_cast<TextSource*>(self);
        const std::size_t n = std::min(size * count, me.text.size());
        std::memcpy(buffer, me.text.data(), n);
        me.text.remove_prefix(n);
        return n;
    }
};

// A download lands under a temporary name beside its target and takes the target's name
// only once it is whole.
struct TemporaryDownload {
    std::string path;
    UniqueFile file;

    bool Create(const std::string& target)
    {
        const std::filesystem::path final(target);
        path = (final.parent_path() / ("." + final.filename().string() + ".part-XXXXXX")).string();
        const int fd = mkstemp(path.data());
        if (fd < 0)
            return false;
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);  // what a plainly created file would get
        file.reset(fdopen(fd, "wb"));
        if (!file) {
            close(fd);
            Remove();
        }
        return file != nullptr;
    }
    void Remove()
    {
        file.reset();
        if (!path.empty())
            std::remove(path.c_str());
        path.clear();
    }
    ~TemporaryDownload() { Remove(); }
};

}  // namespace

CFtpTransfer::CFtpTransfer(COperator& op, const DeskState& desk)
    : m_op(op), m_desk(desk), m_probe([](std::string_view address, std::string& outText, IMessagePump& pump) {
          return ProbeReceiver(address, outText, pump);
      })
{
    EnsureCurlInitialised();
}

CFtpTransfer::~CFtpTransfer() { FtpDisconnect(); }

void CFtpTransfer::SetTimeouts(milliseconds connect, milliseconds stall)
{
    m_connectTimeout = connect;
    m_stallTimeout = stall;
}

int CFtpTransfer::FtpConnect(int a, int b, int c, int d)
{
    FtpDisconnect();
    const std::string address = Format("%d.%d.%d.%d", a, b, c, d);
    m_op.AppendLog("--------------------------");
    m_op.AppendLog("Connecting to " + address);
    m_op.PumpPendingMessages();

    auto refuse = [&](const std::string& reason) {
        m_op.AppendLog("Error: Failed to connect to the " + address);
        if (!reason.empty())
            m_op.AppendLog("  FTP: " + reason);
        m_op.AppendLog("==================================");
        FtpDisconnect();
        return -1;
    };
    std::string probeText;
    if (m_probe(address, probeText, m_op) != 0)
        return refuse("");

    m_op.ExchangeData(true);
    // The password goes into the PASS command: a line break in it would send the rest as
    // an FTP command of its own. Flows refuse it up front; this holds for every caller.
    if (const std::string problem = LoginTextProblem("password", m_desk.password); !problem.empty())
        return refuse(problem);
    m_host = address;
    m_password = m_desk.password;
    m_multi.reset(curl_multi_init());
    m_easy.reset(curl_easy_init());
    if (!m_multi || !m_easy)
        return refuse("libcurl could not be set up");
    // Logging in without a transfer: the connection stays in the multi handle's cache
    // for the transfer that follows.
    ApplyCommonOptions(FtpUrl(m_host, m_port, ""));
    curl_easy_setopt(m_easy.get(), CURLOPT_NOBODY, 1L);
    const CURLcode result = Drive(nullptr);
    if (result != CURLE_OK)
        return refuse(FailureText(result));

    m_connected = true;
    m_op.AppendLogUnselected("User Name: root");
    m_op.AppendLogUnselected("Password: " + std::string(m_password.size(), '*'));
    m_op.AppendLogUnselected("# Login Success!!!");
    m_op.AppendLog("==================================");
    return 0;
}

int CFtpTransfer::FtpDisconnect()
{
    // Releasing the handles closes the cached connection (QUIT when it is still sound).
    m_easy.reset();
    m_multi.reset();
    m_connected = false;
    return 1;
}

int CFtpTransfer::FtpDownload(int a, int b, int c, int d, const std::string& remotePath, const std::string& localPath,
                              long expectedSize)
{
    if (FtpConnect(a, b, c, d) != 0)
        return -1;
    TemporaryDownload local;
    if (!local.Create(localPath))
        return FileOpenError(localPath);
    m_op.ResetProgress();
    m_op.SetTransferTotal(static_cast<std::int32_t>(expectedSize));

    ApplyCommonOptions(FtpUrl(m_host, m_port, remotePath));
    CDownloadPacer pacer(m_op, m_easy.get(), local.file.get(), m_lastActivity);
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEFUNCTION, &CDownloadPacer::OnData);
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEDATA, &pacer);
    const CURLcode result = Drive(&pacer);
    if (result != CURLE_OK)
        return FailTransfer("download of", remotePath, FailureText(result, pacer, "cannot write " + localPath));
    m_op.UpdateProgress(DoneText(expectedSize));  // the bar ends at the expected size
    PumpingSleep(m_op, static_cast<int>(kChunkPause.count()));
    const bool closed = std::fclose(local.file.release()) == 0;
    if (!closed || std::rename(local.path.c_str(), localPath.c_str()) != 0)
        return FailTransfer("download of", remotePath, "cannot write " + localPath + ": " + std::strerror(errno));
    local.path.clear();  // it is the target now
    FtpDisconnect();
    return 0;
}

int CFtpTransfer::FtpUpload(int a, int b, int c, int d, const std::string& localPath, const std::string& remotePath,
                            int part)
{
    if (FtpConnect(a, b, c, d) != 0)
        return -1;
    UniqueFile file(std::fopen(localPath.c_str(), "rb"));
    if (!file)
        return FileOpenError(localPath);
    struct stat status {};
    fstat(fileno(file.get()), &status);
    const UploadPart plan = PlanUploadPart(part, status.st_size);
    if (!plan.valid) {
        m_op.AppendLog(Format("Error: \"%s\" has no second part: it is not longer than %ld bytes", localPath.c_str(),
                              static_cast<long>(kFtpSplitPoint)));
        FtpDisconnect();
        return -1;
    }
    m_op.ResetProgress();
    m_op.SetTransferTotal(plan.total);
    fseeko(file.get(), plan.offset, SEEK_SET);

    ApplyCommonOptions(FtpUrl(m_host, m_port, remotePath));
    CUploadPacer pacer(m_op, m_easy.get(), file.get(), plan.limit, m_lastActivity);
    curl_easy_setopt(m_easy.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_easy.get(), CURLOPT_READFUNCTION, &CUploadPacer::OnRead);
    curl_easy_setopt(m_easy.get(), CURLOPT_READDATA, &pacer);
    const CURLcode result = Drive(&pacer);
    if (result != CURLE_OK)
        return FailTransfer("upload to", remotePath, FailureText(result, pacer, "cannot read " + localPath));
    m_op.UpdateProgress(DoneText(plan.total));
    PumpingSleep(m_op, static_cast<int>(kChunkPause.count()));
    FtpDisconnect();
    return 0;
}

int CFtpTransfer::FtpWriteText(const std::string& remotePath, std::string_view text)
{
    if (!m_connected)
        return -1;
    PumpingSleep(m_op, 10);
    m_op.PumpPendingMessages();
    // The text goes through an 8192-byte buffer: it ends at its first zero byte or there.
    text = text.substr(0, std::min(text.find('\0'), kFtpChunkSize));
    TextSource source{text};
    ApplyCommonOptions(FtpUrl(m_host, m_port, remotePath));
    curl_easy_setopt(m_easy.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_easy.get(), CURLOPT_READFUNCTION, &TextSource::OnRead);
    curl_easy_setopt(m_easy.get(), CURLOPT_READDATA, &source);
    const CURLcode result = Drive(nullptr);
    if (result != CURLE_OK)
        return FailTransfer("writing", remotePath, FailureText(result));
    FtpDisconnect();
    return 0;
}

std::vector<std::string> RegularFilesOfListing(std::string_view listing)
{
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < listing.size()) {
        const std::size_t end = std::min(listing.find('\n', at), listing.size());
        std::string_view line = listing.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.starts_with('-'))
            continue;   // directories, links, devices
        // "-rw-r--r-- 1 root root 123 Jan 1 00:00 name": the name is what follows the
        // eighth field, spaces and all.
        std::size_t field = 0;
        std::size_t position = 0;
        for (; field < 8 && position < line.size(); ++field) {
            position = line.find_first_not_of(' ', position);
            position = std::min(line.find(' ', position), line.size());
        }
        position = std::min(line.find_first_not_of(' ', position), line.size());
        if (field == 8 && position < line.size())
            names.emplace_back(line.substr(position));
    }
    return names;
}

int CFtpTransfer::FtpListFiles(const std::string& remoteFolder, std::vector<std::string>& names)
{
    if (!m_connected)
        return -1;
    std::string listing;
    const std::string folder = remoteFolder.ends_with('/') ? remoteFolder : remoteFolder + "/";
    ApplyCommonOptions(FtpUrl(m_host, m_port, folder));
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEFUNCTION, &AppendText);
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEDATA, &listing);
    const CURLcode result = Drive(nullptr);
    if (result != CURLE_OK)
        return FailTransfer("listing of", remoteFolder, FailureText(result));
    names = RegularFilesOfListing(listing);
    FtpDisconnect();
    return 0;
}

void CFtpTransfer::ApplyCommonOptions(const std::string& url)
{
    CURL* easy = m_easy.get();
    curl_easy_reset(easy);  // keeps the live connection
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERNAME, "root");
    curl_easy_setopt(easy, CURLOPT_PASSWORD, m_password.c_str());
    curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");  // active: the receiver connects back to us
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPRT, 0L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);  // binary
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kFtpChunkSize));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_connectTimeout.count()));
    // the stall watch below speaks first; curl's own limit is the backstop
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(m_stallTimeout.count() / 1000 + 2));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");  // receivers sit on the local segment
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CFtpTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    m_lastReply.clear();
}

// Every server reply passes here: the last one explains a failure.
std::size_t CFtpTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& me = *static_cast<CFtpTransfer*>(self);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    me.m_lastReply = line;
    me.m_lastActivity = Clock::now();
    return size * count;
}

// Runs the prepared transfer to its end on the window thread: curl is polled in slices
// below 50 ms, the window is pumped between them, and the pacer keeps the chunk rhythm.
CURLcode CFtpTransfer::Drive(IPacer* pacer)
{
    CURLM* multi = m_multi.get();
    CURL* easy = m_easy.get();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    m_stalled = false;
    m_stopped = false;
    m_lastActivity = Clock::now();
    CURLcode result = CURLE_OK;
    bool complete = false;
    for (;;) {
        if (!complete) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    complete = true;
                    result = message->data.result;
                }
            }
        }
        if (pacer && !pacer->Service(complete && result == CURLE_OK)) {
            result = CURLE_WRITE_ERROR;
            break;
        }
        if (complete && (!pacer || result != CURLE_OK || pacer->Finished()))
            break;
        if (StopRequested()) {
            m_stopped = true;   // the flow's failure path takes the partial file away
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (Clock::now() - m_lastActivity > m_stallTimeout) {
            m_stalled = true;
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // curl waits in whole milliseconds; the rest of a pause is slept exactly, so the
        // chunk rhythm does not drift by a rounding per chunk
        const Clock::duration wait = pacer ? pacer->NextStep() : Clock::duration(kLongestWait);
        const auto whole = std::chrono::floor<milliseconds>(wait);
        if (complete || whole.count() == 0)
            std::this_thread::sleep_for(wait);
        else
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(whole.count()), nullptr);
        m_op.PumpPendingMessages();
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

std::string CFtpTransfer::FailureText(CURLcode result) const
{
    if (m_stopped)
        return "stopped by the operator";
    if (m_stalled)
        return Format("nothing moved for %ld s", static_cast<long>(m_stallTimeout.count() / 1000));
    // curl's own error text can hold a harmless earlier note, so the code's text it is
    std::string text = curl_easy_strerror(result);
    if (!m_lastReply.empty() && (m_lastReply[0] == '4' || m_lastReply[0] == '5'))
        text += " (" + m_lastReply + ")";
    return text;
}

std::string CFtpTransfer::FailureText(CURLcode result, const IPacer& pacer, const std::string& localAction) const
{
    const std::string local = pacer.LocalFailure();
    return local.empty() ? FailureText(result) : localAction + ": " + local;
}

// Every failure after connecting ends the same way: what failed goes to the log, the
// connection is closed.
int CFtpTransfer::FailTransfer(std::string_view what, std::string_view path, const std::string& reason)
{
    m_op.AppendLog("Error: " + std::string(what) + " \"" + std::string(path) + "\" failed: " + reason);
    FtpDisconnect();
    return -1;
}

int CFtpTransfer::FileOpenError(std::string_view path)
{
    // The box says only that a file could not be opened; the log names it and why.
    const std::string reason = errno == ENOENT ? "no such file" : std::strerror(errno);
    m_op.AppendLog("Error: \"" + std::string(path) + "\": " + reason);
    m_op.MessageBox("file open error", "Error", MessageIcon::Info);
    FtpDisconnect();
    return -1;
}

}  // namespace boxdeck
