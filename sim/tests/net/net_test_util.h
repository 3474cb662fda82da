#pragma once
// Small helpers for the root and network tests: run a shell command, read files, temp dirs.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace boxsim::nettest {

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command did not end normally
    std::string output;  // standard output and standard error together
};

inline CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single-quoted for /bin/sh.
inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// A test network name prefix (at most 8 characters) that no other running test has: the
// stem, cut where it must be, and this process's id in base 36. Namespace names and
// /tmp/boxdeck-testnet-<prefix> are shared by every process of the machine.
inline std::string OwnPrefix(const std::string& stem)
{
    std::string digits;
    for (auto pid = static_cast<unsigned long>(getpid()); pid > 0; pid /= 36)
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[pid % 36]);
    return stem.substr(0, 8 - std::min<std::size_t>(digits.size(), 7)) + digits;
}

// A fresh directory under /tmp, removed with everything in it at the end of the scope.
class TempDir {
public:
    explicit TempDir(const std::string& stem)
    {
        std::string pattern = "/tmp/" + stem + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace boxsim::nettest
