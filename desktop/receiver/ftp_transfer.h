#pragma once
// File transfer with the receiver's FTP server: log in as root in active mode, move files
// in binary, 8192 bytes at a time with a progress update and a 20 ms pause per chunk.
// Everything runs on the window thread and pumps the window at least every 50 ms.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/desk_state.h"
#include "app/operator.h"
#include "receiver/ftp_curl.h"
#include "receiver/probe.h"

namespace boxdeck {

inline constexpr std::size_t kFtpChunkSize = 8192;
// Where a flash backup's combined file splits into its update image and its var archive.
inline constexpr std::int64_t kFtpSplitPoint = 8392768;

// What an upload sends of a local file: from `offset`, at most `limit` bytes; `total` is
// what the progress bar counts to. `valid` is false for a part the file does not have.
struct UploadPart {
    std::int64_t offset = 0;
    std::int64_t limit = 0;
    std::int32_t total = 0;
    bool valid = true;
};
// part 0: the whole file; 1: its first 8392768 bytes; 2: the rest from byte 8392768.
UploadPart PlanUploadPart(int part, std::int64_t fileSize);

// The names of the regular files in an FTP LIST answer ("ls -l" lines).
std::vector<std::string> RegularFilesOfListing(std::string_view listing);

class CFtpTransfer {
public:
    // The password comes from the desk when a connection opens.
    CFtpTransfer(COperator& op, const DeskState& desk);
    ~CFtpTransfer();
    CFtpTransfer(const CFtpTransfer&) = delete;
    CFtpTransfer& operator=(const CFtpTransfer&) = delete;

    // Closes any open connection, probes the receiver and logs in. 0 or -1.
    int FtpConnect(int a, int b, int c, int d);
    // Closes the open connection, if any. Always 1.
    int FtpDisconnect();
    // Copies the remote file to localPath; expectedSize is the progress bar's total. The
    // file appears under localPath only when it arrived whole. 0 or -1.
    int FtpDownload(int a, int b, int c, int d, const std::string& remotePath, const std::string& localPath,
                    long expectedSize);
    // Copies the local file, or one part of it (see PlanUploadPart), to remotePath. 0 or -1.
    int FtpUpload(int a, int b, int c, int d, const std::string& localPath, const std::string& remotePath,
                  int part);
    // After FtpConnect returned 0: writes `text` (up to its first zero byte, at most 8192
    // bytes) as the remote file, then disconnects. 0 or -1.
    int FtpWriteText(const std::string& remotePath, std::string_view text);

    // After FtpConnect returned 0: the names of the regular files in the remote folder
    // (from its LIST, in its order), then disconnects. 0 or -1.
    int FtpListFiles(const std::string& remoteFolder, std::vector<std::string>& names);

    bool IsConnected() const { return m_connected; }

    // The FTP port (21) and the probe asked before connecting; tests point them elsewhere.
    void SetPort(int port) { m_port = port; }
    void SetProbe(ReachabilityProbe probe) { m_probe = std::move(probe); }
    // Connecting gives up after `connect`; a transfer that moves nothing for `stall` fails.
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds stall);

    class IPacer;

private:
    void ApplyCommonOptions(const std::string& url);
    CURLcode Drive(IPacer* pacer);
    std::string FailureText(CURLcode result) const;
    std::string FailureText(CURLcode result, const IPacer& pacer, const std::string& localAction) const;
    int FailTransfer(std::string_view what, std::string_view path, const std::string& reason);
    int FileOpenError(std::string_view path);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    COperator& m_op;
    const DeskState& m_desk;
    ReachabilityProbe m_probe;
    int m_port = 21;
    std::chrono::milliseconds m_connectTimeout{5000};
    std::chrono::milliseconds m_stallTimeout{30000};

    std::string m_host;
    std::string m_password;
    bool m_connected = false;
    CurlMulti m_multi;
    CurlEasy m_easy;
    std::string m_lastReply;
    bool m_stalled = false;
    bool m_stopped = false;   // a stop request (app/stop_request.h) ended the transfer
    std::chrono::steady_clock::time_point m_lastActivity;
};

}  // namespace boxdeck
