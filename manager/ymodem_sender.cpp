#include "manager/ymodem_sender.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

namespace manager {

namespace {

constexpr std::size_t kShortBlock = 128;
constexpr std::size_t kLongBlock = 1024;
// 'C's ignored while a block other than the first waits for its ACK.
constexpr int kMaxStrayCrcRequests = 16;
// How long a stop waits for the receiver's answer to the block it has.
constexpr int kCancelAfterMs = 1000;
// Some receivers flush their input right after each ACK, and a block that arrives first is
// lost whole (then they wait seconds before a NAK). Once a block had to be sent again,
// each following block waits this long after the ACK: well under a 1 KiB block's wire
// time at any rate, and on a pseudo-terminal enough to come after the flush.
constexpr int kSettleMs = 1;

// A tail longer than seven short blocks costs fewer bytes on the wire as one long block.
std::size_t BlockSizeFor(std::uint64_t remaining)
{
    return remaining > 7 * kShortBlock ? kLongBlock : kShortBlock;
}

std::string Octal(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llo", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

const char* SendResultText(SendResult result)
{
    switch (result) {
    case SendResult::Done: return "the receiver acknowledged the end of the batch";
    case SendResult::NoReceiver: return "the receiver never asked for the file (no 'C' on the line)";
    case SendResult::TooManyRetries: return "the receiver refused or did not answer a block too often";
    case SendResult::CancelledByReceiver: return "the receiver cancelled the transfer";
    case SendResult::Stopped: return "the transfer was stopped";
    case SendResult::PortGone: return "the serial port went away during the transfer";
    case SendResult::FileError: return "the image file could not be read to its end";
    }
    return "unknown result";
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::vector<std::uint8_t> MakeBlock(std::uint8_t number, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> block;
    block.reserve(size + 5);
    block.push_back(size == kLongBlock ? STX : SOH);
    block.push_back(number);
    block.push_back(static_cast<std::uint8_t>(~number));
    block.insert(block.end(), data, data + size);
    const std::uint16_t crc = Crc16(data, size);
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    block.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return block;
}

std::vector<std::uint8_t> MakeHeaderBlock(const FileInfo& file)
{
    std::string text = file.name;
    text.push_back('\0');
    text += std::to_string(file.size) + ' ' + Octal(static_cast<std::uint64_t>(std::max<std::int64_t>(file.modified, 0))) +
            ' ' + Octal(file.mode);
    std::vector<std::uint8_t> data(text.size() < kShortBlock ? kShortBlock : kLongBlock, 0);
    std::copy_n(text.begin(), std::min(text.size(), data.size() - 1), data.begin());
    return MakeBlock(0, data.data(), data.size());
}

// Reads until an answer or the deadline: stray bytes never extend the wait.
CYmodemSender::Reply CYmodemSender::AwaitReply(std::int64_t deadline)
{
    bool lastWasCancel = false;
    for (;;) {
        const std::int64_t left = deadline - m_link.NowMs();
        if (left <= 0)
            return Reply::Timeout;
        const int byte = m_link.ReadByte(static_cast<int>(std::min<std::int64_t>(left, INT32_MAX)));
        switch (byte) {
        case ISerialLink::kTimeout: return Reply::Timeout;
        case ISerialLink::kGone: return Reply::Gone;
        case ISerialLink::kStopped: return Reply::Stopped;
        case ACK: return Reply::Ack;
        case NAK: return Reply::Nak;
        case CRC_REQUEST: return Reply::CrcRequest;
        case CAN:
            if (lastWasCancel)
                return Reply::Cancel;
            lastWasCancel = true;
            continue;
        default:
            lastWasCancel = false;   // noise; one CAN alone is noise too
        }
    }
}

// The receiver may be answering the block it has just read, and receivers commonly throw
// away what arrived before that answer: a cancel goes after the answer, or after a short
// silence, so that it lands where the receiver looks for the next block.
CYmodemSender::Reply CYmodemSender::AwaitLastAnswer()
{
    const std::int64_t deadline = DeadlineAfter(kCancelAfterMs);
    for (;;) {
        const std::int64_t left = deadline - m_link.NowMs();
        if (left <= 0)
            return Reply::Timeout;
        switch (m_link.ReadByte(static_cast<int>(left), true)) {
        case ISerialLink::kTimeout: return Reply::Timeout;
        case ISerialLink::kGone: return Reply::Gone;
        case ACK: return Reply::Ack;
        case NAK: return Reply::Nak;
        case CRC_REQUEST: return Reply::CrcRequest;
        default: continue;
        }
    }
}

SendResult CYmodemSender::Abort(SendResult result)
{
    static constexpr std::array<std::uint8_t, 2> kCancel{CAN, CAN};
    m_link.Write(kCancel);
    return result;
}

// The receiver's 'C': at the start of the batch and after block 0. Other answers are late
// ones to something earlier; the wait goes on to its deadline.
SendResult CYmodemSender::AwaitCrcRequest(int timeoutMs)
{
    const std::int64_t deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        switch (AwaitReply(deadline)) {
        case Reply::CrcRequest: return SendResult::Done;
        case Reply::Cancel: return SendResult::CancelledByReceiver;
        case Reply::Gone: return SendResult::PortGone;
        case Reply::Stopped: AwaitLastAnswer(); return Abort(SendResult::Stopped);
        case Reply::Timeout: return SendResult::NoReceiver;
        case Reply::Ack:
        case Reply::Nak: break;
        }
    }
}

SendResult CYmodemSender::SendAcked(const std::vector<std::uint8_t>& block, bool crcRequestIsNak)
{
    for (int attempt = 0; attempt < m_limits.maxRetries; ++attempt) {
        if (attempt > 0)
            ++m_resentBlocks;
        // An answer still queued belongs to an earlier block and must not acknowledge this one.
        m_link.DiscardInput();
        if (m_link.Write(block) != 0)
            return SendResult::PortGone;
        const std::int64_t deadline = DeadlineAfter(m_link.WireTimeMs(block.size()) + m_limits.replyTimeoutMs);
        // Only a receiver that is still waiting for the start of the data asks with 'C'.
        Reply reply = AwaitReply(deadline);
        for (int stray = 0; reply == Reply::CrcRequest && !crcRequestIsNak && stray < kMaxStrayCrcRequests; ++stray)
            reply = AwaitReply(deadline);
        switch (reply) {
        case Reply::Ack: return SendResult::Done;
        case Reply::Cancel: return SendResult::CancelledByReceiver;
        case Reply::Gone: return SendResult::PortGone;
        case Reply::Stopped: AwaitLastAnswer(); return Abort(SendResult::Stopped);
        case Reply::Nak:
        case Reply::CrcRequest:
        case Reply::Timeout:
            break;   // the block again
        }
    }
    return Abort(SendResult::TooManyRetries);
}

SendResult CYmodemSender::SendData(std::uint64_t size, const Reader& read, const Progress& progress)
{
    std::array<std::uint8_t, kLongBlock> data{};
    std::uint8_t number = 1;
    for (std::uint64_t offset = 0; offset < size; ++number) {
        const std::uint64_t remaining = size - offset;
        const std::size_t blockSize = BlockSizeFor(remaining);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, remaining));
        std::size_t got = 0;
        while (got < wanted) {
            const std::size_t n = read(data.data() + got, wanted - got);
            if (n == 0)
                return Abort(SendResult::FileError);
            got += n;
        }
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(got), data.begin() + static_cast<std::ptrdiff_t>(blockSize),
                  CPMEOF);
        if (m_receiverFlushes)
            m_link.Pause(kSettleMs);
        const int resentBefore = m_resentBlocks;
        const SendResult sent = SendAcked(MakeBlock(number, data.data(), blockSize), offset == 0);
        m_receiverFlushes = m_receiverFlushes || m_resentBlocks != resentBefore;
        if (sent != SendResult::Done)
            return sent;
        offset += got;
        if (progress)
            progress(offset);
    }
    return SendResult::Done;
}

// Done once the receiver acknowledged the EOT: from then on it has the whole file, even
// when a stop arrives while its answer is on the way.
SendResult CYmodemSender::SendEndOfFile(bool& delivered)
{
    static constexpr std::array<std::uint8_t, 1> kEot{EOT};
    for (int attempt = 0; attempt < m_limits.maxRetries; ++attempt) {
        if (m_link.Write(kEot) != 0)
            return SendResult::PortGone;
        switch (AwaitReply(DeadlineAfter(m_link.WireTimeMs(kEot.size()) + m_limits.replyTimeoutMs))) {
        case Reply::Ack: delivered = true; return SendResult::Done;
        case Reply::Cancel: return SendResult::CancelledByReceiver;
        case Reply::Gone: return SendResult::PortGone;
        case Reply::Stopped:
            if (AwaitLastAnswer() == Reply::Ack) {
                delivered = true;
                return SendResult::Done;
            }
            return Abort(SendResult::Stopped);
        case Reply::Nak:          // many receivers NAK the first EOT to be sure of it
        case Reply::CrcRequest:
        case Reply::Timeout:
            break;
        }
    }
    return Abort(SendResult::TooManyRetries);
}

// The file is delivered; the empty block 0 only lets the receiver end its batch. Its ACK is
// awaited briefly: a receiver on a terminal commonly flushes it away as it ends.
void CYmodemSender::CloseBatch()
{
    // The receiver asks for the next file's block 0; late answers to the EOT are skipped.
    const std::int64_t asked = DeadlineAfter(m_limits.replyTimeoutMs);
    Reply reply;
    do
        reply = AwaitReply(asked);
    while (reply == Reply::Ack || reply == Reply::Nak);
    if (reply == Reply::Cancel || reply == Reply::Gone)
        return;
    const std::array<std::uint8_t, kShortBlock> empty{};
    const std::vector<std::uint8_t> block = MakeBlock(0, empty.data(), empty.size());
    for (int attempt = 0; attempt < m_limits.maxRetries; ++attempt) {
        if (attempt > 0)
            ++m_resentBlocks;
        m_link.DiscardInput();
        if (m_link.Write(block) != 0 || reply == Reply::Stopped)
            return;   // a host that stops gets the receiver's batch ended without waiting
        reply = AwaitReply(DeadlineAfter(m_link.WireTimeMs(block.size()) + m_limits.closeTimeoutMs));
        if (reply == Reply::Ack) {
            m_batchEndConfirmed = true;
            return;
        }
        if (reply != Reply::Nak && reply != Reply::CrcRequest)
            return;
    }
}

SendResult CYmodemSender::Send(const FileInfo& file, const Reader& read, const Progress& progress)
{
    m_batchEndConfirmed = false;
    m_resentBlocks = 0;
    m_receiverFlushes = false;
    SendResult result = AwaitCrcRequest(m_limits.startTimeoutMs);
    if (result == SendResult::Done)
        result = SendAcked(MakeHeaderBlock(file), true);
    if (result == SendResult::Done) {
        result = AwaitCrcRequest(m_limits.replyTimeoutMs * m_limits.maxRetries);
        if (result == SendResult::NoReceiver)
            result = Abort(SendResult::TooManyRetries);
    }
    if (result == SendResult::Done)
        result = SendData(file.size, read, progress);
    bool delivered = false;
    if (result == SendResult::Done)
        result = SendEndOfFile(delivered);
    if (delivered)
        CloseBatch();
    return result;
}

}  // namespace manager
