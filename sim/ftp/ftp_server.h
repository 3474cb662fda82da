#pragma once
// The receiver's FTP server: login as root with the current root password, every path
// confined to the root directory, active (PORT) and passive (PASV) data connections,
// binary-exact transfers. Every command is journalled on channel "ftp".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace boxsim {

class CJournal;

// Faults the tests switch on to see how the desk copes with a misbehaving receiver.
struct FtpFaults {
    bool refuseTransfers = false;                  // every RETR/STOR answered 550
    std::optional<std::uint64_t> breakAfterBytes;  // data connection closed after N bytes, 426
    bool diskFull = false;                         // STOR answered 452 after 64 KiB, file removed
    std::optional<std::uint64_t> flipByteAt;       // that byte of every STOR stored inverted
};

struct FtpConfig {
    std::string address = "127.0.0.1";  // listen address; also the PASV address
    int port = 21;                      // 0 picks a free port (see Port())
    std::string rootDir;                // the receiver's "/"
    FtpFaults faults;
};

class CFtpServer {
public:
    CFtpServer(FtpConfig config, CJournal& journal);
    ~CFtpServer();  // stops and joins every session
    CFtpServer(const CFtpServer&) = delete;
    CFtpServer& operator=(const CFtpServer&) = delete;

    // Listens and serves every connection on a thread of its own. False with `error` set
    // when the root cannot be opened or the address cannot be bound.
    bool Start(std::string& error);
    // Ends every session promptly and joins all threads; safe to call twice.
    void Stop();
    // The port actually listened on (after Start).
    int Port() const;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};

}  // namespace boxsim
