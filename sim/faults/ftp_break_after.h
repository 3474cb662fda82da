#pragma once
// ftp-break-after N: the data connection of a transfer is cut once N bytes have moved
// and more is offered; the control connection then reports the abort. A transfer of at
// most N bytes completes normally. One filter serves one transfer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace boxsim {

class CBreakAfterFilter {
public:
    static constexpr std::string_view kReply = "426 Connection closed; transfer aborted.";

    explicit CBreakAfterFilter(std::optional<std::uint64_t> limit) : m_limit(limit) {}
    // How many of the next `count` bytes may still move.
    std::size_t Pass(std::size_t count);
    // True once bytes beyond the limit were offered: cut the data connection.
    bool Broken() const { return m_broken; }

private:
    std::optional<std::uint64_t> m_limit;
    std::uint64_t m_moved = 0;
    bool m_broken = false;
};

}  // namespace boxsim
