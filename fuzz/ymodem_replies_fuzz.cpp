// The receiver's answers to a YMODEM batch, byte by byte, with time-outs (byte 0xFF) and
// a line that goes away when the answers run out: every send ends, and only a batch the
// receiver acknowledged to its end counts as done.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "manager/ymodem_sender.h"

namespace {

class CFuzzedLink final : public manager::ISerialLink {
public:
    CFuzzedLink(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    int Write(std::span<const std::uint8_t>) override { return 0; }
    int ReadByte(int timeoutMs, bool) override
    {
        if (m_at == m_size)
            return kGone;
        const std::uint8_t byte = m_data[m_at++];
        if (byte == 0xFF) {
            m_nowMs += timeoutMs;
            return kTimeout;
        }
        m_nowMs += 1;
        return byte;
    }
    void DiscardInput() override {}
    // The line's clock moves only with the answers, so a fuzzed wait never sleeps.
    void Pause(int ms) override { m_nowMs += ms; }
    std::int64_t NowMs() const override { return m_nowMs; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::int64_t m_nowMs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzedLink link(data, size);
    manager::CYmodemSender sender(link, manager::SenderLimits{10, 10, 3, 10});
    constexpr std::uint64_t kFileSize = 1100;   // one long block and a short one
    std::uint64_t given = 0, acknowledged = 0;
    const manager::SendResult result = sender.Send(
        manager::FileInfo{"update.img", kFileSize, 0, 0100644},
        [&given](std::uint8_t* buffer, std::size_t wanted) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kFileSize - given));
            std::fill_n(buffer, n, std::uint8_t{0x5A});
            given += n;
            return n;
        },
        [&acknowledged](std::uint64_t done) { acknowledged = done; });
    if (acknowledged > kFileSize || (result == manager::SendResult::Done && acknowledged != kFileSize))
        std::abort();
    manager::SendResultText(result);
    return 0;
}
