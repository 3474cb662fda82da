#pragma once
// What the YMODEM sender needs of a serial line: bytes out, one byte in within a time.
// The termios port implements it; the tests put a scripted fake behind it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace manager {

class ISerialLink {
public:
    // Read and write results besides a byte value.
    static constexpr int kTimeout = -1;   // nothing arrived within the time asked for
    static constexpr int kGone = -2;      // the line is gone (adapter unplugged, far end hung up)
    static constexpr int kStopped = -3;   // the host asked to stop

    virtual ~ISerialLink() = default;
    // Sends all of `data`: 0, kGone or kStopped (then an unknown part was sent).
    virtual int Write(std::span<const std::uint8_t> data) = 0;
    // The next received byte (0..255), or kTimeout after `timeoutMs` of silence, kGone,
    // kStopped (never while `stopping`: the sender then waits for a last answer).
    virtual int ReadByte(int timeoutMs, bool stopping = false) = 0;
    // Forgets what arrived and was not read yet (stale answers to an earlier block).
    virtual void DiscardInput() = 0;
};

}  // namespace manager
