#pragma once
// The receivers of a fleet listed in a file: one per line, "ADDRESS [PASSWORD]", blank
// lines and lines starting with "#" skipped. A line without a password uses the
// remembered one. Every bad line is found before anything starts, with its number.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/desk_state.h"

namespace boxdeck {

// A receiver of a fleet and the password to log in with (none: the remembered one).
struct FleetHost {
    Ipv4Octets address{};
    std::optional<std::string> password;
};

struct HostsFile {
    std::vector<FleetHost> hosts;
    std::vector<std::string> problems;   // "line 3: not a dotted IPv4 address: 10.0.0"
};

// Reads the text of a hosts file. The hosts are usable only when `problems` is empty.
HostsFile ParseHostsFile(std::string_view text);

}  // namespace boxdeck
