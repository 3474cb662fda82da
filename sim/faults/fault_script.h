#pragma once
// The fault script a test hands to boxsim: one fault a line, "#" starts a comment line.
//   chunk N              telnet output of the shell in pieces of at most N bytes
//   delay MS             pause between those pieces
//   drop-after N         close the telnet connection after N bytes of output after login
//   drop-on TEXT         close the telnet connection when a command line containing TEXT arrives
//   silent-after-login   after the banner, read and discard, send nothing
//   ftp-refuse           every RETR/STOR answered 550
//   ftp-break-after N    data connection closed after N bytes of a transfer
//   disk-full            STOR answered 452 after the first 64 KiB, the partial file removed
//   ftp-flip-byte N      the byte at offset N of every upload stored inverted
//   tmp-size KIB         /tmp is a RAM file system of KIB KiB
//   storage-missing LOC  no hard disk (hdd), USB stick (usb) or MMC card (mmc)
//   storage-full LOC [KIB]  that location holds KIB KiB in all (16 when not given)
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "faults/storage.h"
#include "ftp/ftp_server.h"

namespace boxsim {

struct TelnetFaults {
    std::size_t chunkSize = 0;  // 0: output goes out as the shell wrote it
    std::chrono::milliseconds delay{0};
    std::optional<std::uint64_t> dropAfterBytes;
    std::vector<std::string> dropOnTexts;
    bool silentAfterLogin = false;
};

struct FaultScript {
    TelnetFaults telnet;
    FtpFaults ftp;
    std::vector<StorageFault> storage;
    std::optional<std::uint64_t> tmpKib;  // the size of /tmp; the host's file system when not given
};

// Reads a script. False with `error` naming the line ("line 3: unknown fault 'chunky'").
bool ParseFaultScript(std::istream& in, FaultScript& script, std::string& error);
bool LoadFaultScript(const std::string& path, FaultScript& script, std::string& error);

}  // namespace boxsim
