#pragma once
// boxsim's command line:
//   boxsim --root DIR [--address 127.0.0.1] [--telnet-port 23] [--ftp-port 21]
//          [--hostname receiver] [--password PW] [--model N] [--faults FILE]
//          [--journal FILE] [--ready-file FILE]
#include <optional>
#include <string>

namespace boxsim {

struct BoxsimOptions {
    std::string rootDir;
    std::string address = "127.0.0.1";
    int telnetPort = 23;
    int ftpPort = 21;
    std::string hostname = "receiver";
    std::optional<std::string> password;  // written into <root>/etc/shadow at start
    std::optional<int> model;             // written into <root>/.boxsim/dbox at start
    std::string faultsFile;
    std::string journalFile;
    std::string readyFile;
};

enum class ParseResult { Run, Help, Error };

// Fills `options` from argv. On Help or Error `message` holds the text to print
// (usage, or what was wrong followed by the usage).
ParseResult ParseOptions(int argc, const char* const* argv, BoxsimOptions& options, std::string& message);

}  // namespace boxsim
