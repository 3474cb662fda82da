// The sender against a scripted line: each row gives what the receiver answers, read by
// read, and what the sender must have put on the wire, write by write.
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

// Answers reads from a script and names every write: "H" block 0 with a name, "END" the
// empty block 0, "D<n>:<size>" a data block, "EOT", "CAN" (CAN CAN).
class CScriptedLink final : public ISerialLink {
public:
    explicit CScriptedLink(std::deque<int> script) : m_script(std::move(script)) {}

    int Write(std::span<const std::uint8_t> data) override
    {
        m_sent += (m_sent.empty() ? "" : " ") + Name(data);
        return 0;
    }
    int ReadByte(int, bool) override
    {
        if (m_script.empty())
            return kGone;   // the script is over: nothing more will come
        const int next = m_script.front();
        m_script.pop_front();
        return next;
    }
    void DiscardInput() override {}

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
    {"lost ACK: silence sends the block again", 1100, 1100, {C, ACK, C, T, ACK, ACK, ACK, C, ACK},
     SendResult::Done, "H D1:1024 D1:1024 D2:128 EOT END"},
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
    {"receiver silent after block 0", 10, 10, {C, ACK, T, T, T}, SendResult::TooManyRetries, "H CAN"},
    {"host stops while a block waits", 1100, 1100, {C, ACK, C, S, 'x', ACK}, SendResult::Stopped, "H D1:1024 CAN"},
    {"host stops before the first 'C'", 10, 10, {S, T}, SendResult::Stopped, "CAN"},
    {"port vanishes", 1100, 1100, {C, ACK, C, ACK, G}, SendResult::PortGone, "H D1:1024 D2:128"},
    {"no final ACK", 10, 10, {C, ACK, C, ACK, ACK, C, NAK, NAK, NAK}, SendResult::TooManyRetries,
     "H D1:128 EOT END END END CAN"},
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
    CYmodemSender sender(link, SenderLimits{1000, 100, 3});
    EXPECT_EQ(sender.Send("AutoUpdate.img", row.size, read, [&](std::uint64_t done) { acknowledged = done; }),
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

TEST(YmodemBlocks, CrcOfTheCheckString)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x31C3);
}

TEST(YmodemBlocks, HeaderCarriesNameAndSize)
{
    const std::vector<std::uint8_t> block = MakeHeaderBlock("AutoUpdate.img", 8388611);
    ASSERT_EQ(block.size(), 133u);
    EXPECT_EQ(block[0], SOH);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], 0xFF);
    const std::string payload(block.begin() + 3, block.end() - 2);
    EXPECT_EQ(payload.substr(0, 23), std::string("AutoUpdate.img\0" "8388611", 22) + '\0');
    EXPECT_EQ(payload.find_first_not_of('\0', 22), std::string::npos);

    // A name that leaves no room in 128 bytes takes a long block 0.
    const std::vector<std::uint8_t> longHeader = MakeHeaderBlock(std::string(126, 'n'), 1);
    EXPECT_EQ(longHeader.size(), 1029u);
    EXPECT_EQ(longHeader[0], STX);
}

}  // namespace
}  // namespace manager
