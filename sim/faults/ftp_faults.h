#pragma once
// The FTP server's faults, as the fault script switches them on.
#include <cstdint>
#include <optional>

namespace boxsim {

// Faults the tests switch on to see how the desk copes with a misbehaving receiver.
struct FtpFaults {
    bool refuseTransfers = false;                  // every RETR/STOR answered 550
    std::optional<std::uint64_t> breakAfterBytes;  // data connection closed after N bytes, 426
    bool diskFull = false;                         // STOR answered 452 after 64 KiB, file removed
    std::optional<std::uint64_t> flipByteAt;       // that byte of every STOR stored inverted
};

}  // namespace boxsim
