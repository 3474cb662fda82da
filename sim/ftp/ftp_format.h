#pragma once
// Texts the FTP server puts on the wire: PORT arguments, the PASV reply, directory
// listings in the shape of busybox's "ls -l".
#include <netinet/in.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "ftp/ftp_root.h"

namespace boxsim::ftp {

// "h1,h2,h3,h4,p1,p2" as an IPv4 socket address; nullopt when malformed or port 0.
std::optional<sockaddr_in> ParseHostPort(std::string_view argument);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)."
std::string FormatPassiveReply(const sockaddr_in& address);

// A path inside a 257 reply: quoted, with quotes inside doubled.
std::string QuotePath(std::string_view path);

// One line of "ls -l": "-rw-r--r--    1 root     root          1234 Dec 12 15:10 name".
// Times within half a year of `now` show the clock, older or future ones the year.
std::string FormatListLine(const SDirEntry& entry, std::time_t now);

}  // namespace boxsim::ftp
