// The sender against a scripted line: each row gives what the receiver answers, read by
// read, and what the sender must have put on the wire, write by write. The line keeps its
// own clock, so waits of a minute take no time.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <numeric>
#include <string>
#include <variant>

#include "manager/ymodem_sender.h"

namespace manager {
namespace {

constexpr int T = ISerialLink::kTimeout;   // a silent reply time
constexpr int G = ISerialLink::kGone;
constexpr int S = ISerialLink::kStopped;
// A pause of `ms` on the line before the next entry.
constexpr int P(int ms)
{
    return -1000000 - ms;
}
constexpr bool IsPause(int entry)
{
    return entry <= -1000000;
}

// Answers reads from a script and names every write: "H" block 0 with a name, "END" the
// empty block 0, "D<n>:<size>" a data block, "EOT", "CAN" (CAN CAN), "p" a pause.
class CScriptedLink final : public ISerialLink {
public:
    explicit CScriptedLink(std::deque<int> script) : m_script(std::move(script)) {}

    int Write(std::span<const std::uint8_t> data) override
    {
        m_sent += (m_sent.empty() ? "" : " ") + Name(data);
        return 0;
    }
    int ReadByte(int timeoutMs, bool) override
    {
        while (!m_script.empty() && IsPause(m_script.front())) {
            const int pause = -1000000 - m_script.front();
            if (pause > timeoutMs) {
                m_now += timeoutMs;
                m_script.front() = P(pause - timeoutMs);
                return kTimeout;
            }
            m_now += pause;
            timeoutMs -= pause;
            m_script.pop_front();
        }
        if (m_script.empty())
            return kGone;   // the script is over: nothing more will come
        const int next = m_script.front();
        m_script.pop_front();
        if (next == kTimeout)
            m_now += timeoutMs;
        return next;
    }
    void DiscardInput() override {}
    std::int64_t NowMs() const override { return m_now; }
    int WireTimeMs(std::size_t bytes) const override { return m_baud ? static_cast<int>(bytes * 10000 / m_baud) : 0; }
    void SetBaud(int baud) { m_baud = baud; }
    void Pause(int ms) override
    {
        m_now += ms;
        m_sent += (m_sent.empty() ? "" : " ") + std::string("p");
    }

    const std::string& Sent() const { return m_sent; }
    std::size_t Unread() const { return m_script.size(); }

private:
    static std::string Name(std::span<const std::uint8_t> data)
    {
        if (data.size() == 1 && data[0] == EOT)
            return "EOT";
        if (data.size() == 2 && data[0] == CAN && data[1] == CAN)
            return "CAN";
        if (data.size() < 5 || (data[0] != SOH && data[0] != STX))
            return "?";
        const std::size_t payload = data.size() - 5;
        const std::uint16_t crc = static_cast<std::uint16_t>(data[data.size() - 2] << 8 | data.back());
        if (data[1] != static_cast<std::uint8_t>(~data[2]) || crc != Crc16(data.data() + 3, payload))
            return "BAD";
        if (data[1] == 0)
            return data[3] == 0 ? "END" : "H";
        return "D" + std::to_string(data[1]) + ":" + std::to_string(payload);
    }

    std::deque<int> m_script;
    std::string m_sent;
    std::int64_t m_now = 0;
    int m_baud = 0;   // 0: the line takes no time
};

struct Row {
    const char* name;
    std::uint64_t size;          // bytes of the file
    std::uint64_t readable;      // bytes the reader really gives (a file that shrank)
    std::deque<int> script;
    SendResult result;
    const char* sent;
};

const std::uint8_t C = CRC_REQUEST;

// 1100 bytes: one long block and a 76-byte tail in one short block.
const Row kRows[] = {
    {"clean batch", 1100, 1100, {C, ACK, C, ACK, ACK, ACK, C, ACK}, SendResult::Done, "H D1:1024 D2:128 EOT END"},
    {"empty file", 0, 0, {C, ACK, C, ACK, C, ACK}, SendResult::Done, "H EOT END"},
    {"tail just under a long block", 897, 897, {C, ACK, C, ACK, ACK, C, ACK}, SendResult::Done,
     "H D1:1024 EOT END"},
    {"tail of seven short blocks", 896, 896, {C, ACK, C, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, C, ACK},
     SendResult::Done, "H D1:128 D2:128 D3:128 D4:128 D5:128 D6:128 D7:128 EOT END"},
    {"NAK sends the block again", 1100, 1100, {C, ACK, C, ACK, NAK, ACK, ACK, C, ACK}, SendResult::Done,
     "H D1:1024 D2:128 D2:128 EOT END"},
    // A receiver that lost a block whole may flush its input after each ACK: from then on
    // each block waits a moment after the ACK.
    {"after a lost block each block waits a moment", 2100, 2100, {C, ACK, C, T, ACK, ACK, ACK, ACK, C, ACK},
     SendResult::Done, "H D1:1024 D1:1024 p D2:1024 p D3:128 EOT END"},
    {"lost ACK: silence sends the block again", 1100, 1100, {C, ACK, C, T, ACK, ACK, ACK, C, ACK},
     SendResult::Done, "H D1:1024 D1:1024 p D2:128 EOT END"},
    {"lost ACK of block 0", 10, 10, {C, T, ACK, C, ACK, ACK, C, ACK}, SendResult::Done, "H H D1:128 EOT END"},
    {"noise before an ACK is skipped", 1100, 1100, {C, ACK, C, 'x', 0xFF, 0x00, ACK, ACK, ACK, C, ACK},
     SendResult::Done, "H D1:1024 D2:128 EOT END"},
    {"a single CAN is noise", 10, 10, {C, ACK, C, CAN, ACK, ACK, C, ACK}, SendResult::Done, "H D1:128 EOT END"},
    {"first EOT refused", 10, 10, {C, ACK, C, ACK, NAK, ACK, C, ACK}, SendResult::Done, "H D1:128 EOT EOT END"},
    {"'C' while the first block waits asks for it again", 10, 10, {C, ACK, C, C, ACK, ACK, C, ACK},
     SendResult::Done, "H D1:128 D1:128 EOT END"},
    {"a stray 'C' later is not a NAK", 1100, 1100, {C, ACK, C, ACK, C, ACK, ACK, C, ACK}, SendResult::Done,
     "H D1:1024 D2:128 EOT END"},
    {"noise before the first 'C'", 10, 10, {'r', 'b', NAK, C, ACK, C, ACK, ACK, C, ACK}, SendResult::Done,
     "H D1:128 EOT END"},
    {"receiver never asks", 10, 10, {T}, SendResult::NoReceiver, ""},
    {"receiver cancels mid-file", 1100, 1100, {C, ACK, C, ACK, CAN, CAN}, SendResult::CancelledByReceiver,
     "H D1:1024 D2:128"},
    {"receiver cancels before the data", 10, 10, {C, ACK, CAN, CAN}, SendResult::CancelledByReceiver, "H"},
    {"retry limit", 10, 10, {C, ACK, C, NAK, T, NAK}, SendResult::TooManyRetries, "H D1:128 D1:128 D1:128 CAN"},
    {"receiver silent after block 0", 10, 10, {C, ACK, T}, SendResult::TooManyRetries, "H CAN"},
    {"host stops while a block waits", 1100, 1100, {C, ACK, C, S, 'x', ACK}, SendResult::Stopped, "H D1:1024 CAN"},
    {"host stops before the first 'C'", 10, 10, {S, T}, SendResult::Stopped, "CAN"},
    {"port vanishes", 1100, 1100, {C, ACK, C, ACK, G}, SendResult::PortGone, "H D1:1024 D2:128"},
    // Once the EOT is acknowledged the file is delivered: the close can only end the batch.
    {"closing block refused", 10, 10, {C, ACK, C, ACK, ACK, C, NAK, NAK, NAK}, SendResult::Done,
     "H D1:128 EOT END END END"},
    {"closing block unanswered (rb on a terminal)", 10, 10, {C, ACK, C, ACK, ACK, C, T}, SendResult::Done,
     "H D1:128 EOT END"},
    {"no 'C' after the EOT: the batch is closed anyway", 10, 10, {C, ACK, C, ACK, ACK, T, T}, SendResult::Done,
     "H D1:128 EOT END"},
    {"receiver gone after the EOT", 10, 10, {C, ACK, C, ACK, ACK, G}, SendResult::Done, "H D1:128 EOT"},
    {"stop while the EOT's ACK is on the way", 10, 10, {C, ACK, C, ACK, S, ACK, S}, SendResult::Done,
     "H D1:128 EOT END"},
    {"stop while the EOT waits unanswered", 10, 10, {C, ACK, C, ACK, S, T}, SendResult::Stopped,
     "H D1:128 EOT CAN"},
    {"file shorter than its size", 1100, 1000, {C, ACK, C}, SendResult::FileError, "H CAN"},
};

class SenderTransitions : public testing::TestWithParam<Row> {};

TEST_P(SenderTransitions, AnswersAndWire)
{
    const Row& row = GetParam();
    CScriptedLink link(row.script);
    std::uint64_t given = 0;
    const auto read = [&](std::uint8_t* buffer, std::size_t wanted) -> std::size_t {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, row.readable - given));
        std::iota(buffer, buffer + n, static_cast<std::uint8_t>(given));
        given += n;
        return n;
    };
    std::uint64_t acknowledged = 0;
    CYmodemSender sender(link, SenderLimits{1000, 100, 3, 100});
    EXPECT_EQ(sender.Send({"AutoUpdate.img", row.size, 0, 0}, read, [&](std::uint64_t done) { acknowledged = done; }),
              row.result);
    EXPECT_EQ(link.Sent(), row.sent);
    EXPECT_EQ(link.Unread(), 0u) << "the sender stopped reading before the receiver's last answer";
    if (row.result == SendResult::Done) {
        EXPECT_EQ(acknowledged, row.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Script, SenderTransitions, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Each wait has one deadline: bytes that trickle in (boot messages, a noisy line) neither
// restart it nor end it early. The scripts go on longer than any wait.
TEST(SenderDeadlines, StrayBytesNeitherExtendNorShortenAWait)
{
    const auto trickle = [](std::deque<int> head, int pauseMs, int bytes, std::deque<int> tail = {}) {
        for (int i = 0; i < bytes; ++i) {
            head.push_back(P(pauseMs));
            head.push_back(i % 26 + 'a');
        }
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* name;
        std::deque<int> script;
        SendResult result;
        const char* sent;
        std::int64_t endsAfterMs;   // on the line's clock, within one pause
    } cases[] = {
        {"a long banner, then the receiver asks", trickle({}, 1, 6000, {C, ACK, C, ACK, ACK, C, ACK}), SendResult::Done,
         "H D1:128 EOT END", 6000},
        {"a long banner, then silence", trickle({}, 1, 6000, {P(100000)}), SendResult::NoReceiver, "", 60000},
        {"slow noise instead of a 'C'", trickle({}, 900, 1000), SendResult::NoReceiver, "", 60000},
        {"slow noise instead of an ACK", trickle({C, ACK, C}, 900, 1000), SendResult::TooManyRetries,
         "H D1:128 D1:128 D1:128 CAN", 30000},
        {"slow noise after a stop", trickle({C, ACK, C, S}, 900, 1000), SendResult::Stopped, "H D1:128 CAN", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedLink link(c.script);
        CYmodemSender sender(link, SenderLimits{60000, 10000, 3, 2000});
        const auto read = [](std::uint8_t* buffer, std::size_t wanted) {
            std::fill_n(buffer, wanted, 0x55);
            return wanted;
        };
        EXPECT_EQ(sender.Send({"AutoUpdate.img", 10, 0, 0}, read, nullptr), c.result);
        EXPECT_EQ(link.Sent(), c.sent);
        EXPECT_GE(link.NowMs(), c.endsAfterMs - 900);
        EXPECT_LE(link.NowMs(), c.endsAfterMs + 900);
    }
}

// At 1200 baud a 1 KiB block is 8.6 s on the wire: its answer is awaited from then on.
TEST(SenderDeadlines, AReplyIsAwaitedFromWhenTheBlockHasLeft)
{
    CScriptedLink link({C, ACK, C, P(17000), ACK, ACK, C, ACK});
    link.SetBaud(1200);
    const auto read = [](std::uint8_t* buffer, std::size_t wanted) {
        std::fill_n(buffer, wanted, 0x55);
        return wanted;
    };
    CYmodemSender sender(link, SenderLimits{60000, 10000, 3, 2000});
    EXPECT_EQ(sender.Send({"AutoUpdate.img", 1000, 0, 0}, read, nullptr), SendResult::Done);
    EXPECT_EQ(link.Sent(), "H D1:1024 EOT END");
}

TEST(YmodemBlocks, CrcOfTheCheckString)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x31C3);
}

TEST(YmodemBlocks, HeaderCarriesNameSizeTimeAndMode)
{
    const std::vector<std::uint8_t> block = MakeHeaderBlock({"AutoUpdate.img", 8388611, 1700000000, 0100644});
    ASSERT_EQ(block.size(), 133u);
    EXPECT_EQ(block[0], SOH);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], 0xFF);
    const std::string payload(block.begin() + 3, block.end() - 2);
    const std::string fields = std::string("AutoUpdate.img\0", 15) + "8388611 14524770400 100644";
    EXPECT_EQ(payload.substr(0, fields.size() + 1), fields + '\0');
    EXPECT_EQ(payload.find_first_not_of('\0', fields.size()), std::string::npos);

    // A name that leaves no room in 128 bytes takes a long block 0.
    const std::vector<std::uint8_t> longHeader = MakeHeaderBlock({std::string(126, 'n'), 1, 0, 0});
    EXPECT_EQ(longHeader.size(), 1029u);
    EXPECT_EQ(longHeader[0], STX);
}

}  // namespace
}  // namespace manager
