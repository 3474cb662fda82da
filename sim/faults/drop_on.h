#pragma once
// drop-on TEXT: the connection breaks just as a certain command is typed: a command line
// containing TEXT closes the telnet connection before the shell gets its line end, so
// the command never runs.
#include <string>
#include <string_view>
#include <vector>

namespace boxsim {

class CDropOnFilter {
public:
    explicit CDropOnFilter(std::vector<std::string> texts) : m_texts(std::move(texts)) {}
    bool Drops(std::string_view commandLine) const;

private:
    std::vector<std::string> m_texts;
};

}  // namespace boxsim
