#pragma once
// What the YMODEM sender needs of a serial line: bytes out, one byte in within a time.
// The termios port implements it; the tests put a scripted fake behind it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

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
    // How long `bytes` just written take to leave on the wire: an answer cannot come sooner.
    virtual int WireTimeMs(std::size_t /*bytes*/) const { return 0; }
    // Lets `ms` pass before the next write.
    virtual void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // The clock the sender's deadlines run on, in milliseconds.
    virtual std::int64_t NowMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace manager
