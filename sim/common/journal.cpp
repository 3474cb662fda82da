#include "common/journal.h"

#include <fstream>

namespace boxsim {

CJournal::CJournal(std::string path) : m_path(std::move(path)) {}

void CJournal::Record(std::string_view channel, std::string_view line)
{
    std::string entry = std::string(channel) + ": " + std::string(line);
    std::lock_guard lock(m_mutex);
    if (!m_path.empty()) {
        std::ofstream file(m_path, std::ios::app);
        file << entry << '\n';   // flushed and closed at once: a test may read it any time
    }
    m_lines.push_back(std::move(entry));
}

std::vector<std::string> CJournal::Lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

}  // namespace boxsim
