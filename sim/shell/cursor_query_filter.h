#pragma once
// busybox's line editor asks the terminal where its cursor is (ESC [ 6 n) after every
// prompt. A receiver's old telnet server never passes such a query on, and a client that
// does not answer it would only see noise, so it is taken out of the shell's output,
// also when it arrives cut over two reads.
#include <string>
#include <string_view>

namespace boxsim {

class CCursorQueryFilter {
public:
    static constexpr std::string_view kQuery = "\x1b[6n";

    std::string Pass(std::string_view bytes);

private:
    std::string m_held;  // the start of what may be a query, waiting for the next read
};

}  // namespace boxsim
