#pragma once
// ftp-flip-byte N: the byte at offset N of an upload arrives inverted, as on a line that
// damages data without the transfer noticing: the upload completes, the file has its
// full size, one byte differs. An upload of at most N bytes arrives whole. One filter
// serves one upload.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace boxsim {

class CFlipByteFilter {
public:
    explicit CFlipByteFilter(std::optional<std::uint64_t> offset) : m_offset(offset) {}
    // The next `count` bytes of the upload, changed in place where the offset falls.
    void Pass(char* data, std::size_t count);
    bool Flipped() const { return m_flipped; }

private:
    std::optional<std::uint64_t> m_offset;
    std::uint64_t m_moved = 0;
    bool m_flipped = false;
};

}  // namespace boxsim
