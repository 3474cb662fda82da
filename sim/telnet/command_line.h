#pragma once
// Gathers what the client types into command lines for the journal and the drop-on
// fault: a line ends at CR or LF, backspace and DEL take back the last character.
#include <optional>
#include <string>

namespace boxsim {

class CCommandLineAssembler {
public:
    // The finished line when `byte` ends one (without the line end), else nothing.
    std::optional<std::string> Add(char byte);
    const std::string& Pending() const { return m_line; }

private:
    std::string m_line;
};

}  // namespace boxsim
