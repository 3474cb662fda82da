#pragma once
// The receiver's journal: every command line its shell received and every FTP command,
// one line each ("telnet: <line>", "ftp: <command>"), appended to a file that tests read.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace boxsim {

class CJournal {
public:
    // An empty path keeps the journal in memory only.
    explicit CJournal(std::string path = {});
    void Record(std::string_view channel, std::string_view line);
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex m_mutex;
    std::string m_path;
    std::vector<std::string> m_lines;
};

}  // namespace boxsim
