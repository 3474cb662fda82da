#pragma once
// drop-after N: the receiver goes away in the middle of its output: once N bytes of
// output after login went out, the telnet connection is closed.
#include <cstdint>
#include <optional>
#include <string_view>

namespace boxsim {

class CDropAfterFilter {
public:
    explicit CDropAfterFilter(std::optional<std::uint64_t> limit) : m_limit(limit) {}
    // The part of `bytes` that still goes out.
    std::string_view Pass(std::string_view bytes);
    // True once the limit is reached: close the connection.
    bool Dropped() const { return m_limit && m_sent >= *m_limit; }

private:
    std::optional<std::uint64_t> m_limit;
    std::uint64_t m_sent = 0;
};

}  // namespace boxsim
