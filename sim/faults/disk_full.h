#pragma once
// disk-full: the receiver's storage holds only 64 KiB more. An upload that outgrows it is
// answered 452 and its partial file is removed, as a receiver does when /tmp fills up.
// One filter serves one upload.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace boxsim {

class CDiskFullFilter {
public:
    static constexpr std::uint64_t kCapacity = 64 * 1024;
    static constexpr std::string_view kReply = "452 Error writing file: No space left on device.";

    explicit CDiskFullFilter(bool enabled) : m_enabled(enabled) {}
    // How many of the next `count` bytes still fit.
    std::size_t Pass(std::size_t count);
    // True once an upload needed more than the capacity: remove the file, answer kReply.
    bool Full() const { return m_full; }

private:
    bool m_enabled;
    std::uint64_t m_written = 0;
    bool m_full = false;
};

}  // namespace boxsim
