#include "manager/ymodem_sender.h"

#include <algorithm>
#include <array>

namespace manager {

namespace {

constexpr std::size_t kShortBlock = 128;
constexpr std::size_t kLongBlock = 1024;
// Line noise tolerated while waiting for one answer before the wait counts as failed.
constexpr int kMaxNoiseBytes = 4096;
// 'C's ignored while a block other than the first waits for its ACK.
constexpr int kMaxStrayCrcRequests = 16;
// How long a stop waits for the receiver's answer to the block it has.
constexpr int kCancelAfterMs = 1000;

// A tail longer than seven short blocks costs fewer bytes on the wire as one long block.
std::size_t BlockSizeFor(std::uint64_t remaining)
{
    return remaining > 7 * kShortBlock ? kLongBlock : kShortBlock;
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

std::vector<std::uint8_t> MakeHeaderBlock(const std::string& name, std::uint64_t size)
{
    std::string text = name;
    text.push_back('\0');
    text += std::to_string(size);
    std::vector<std::uint8_t> data(text.size() < kShortBlock ? kShortBlock : kLongBlock, 0);
    std::copy_n(text.begin(), std::min(text.size(), data.size() - 1), data.begin());
    return MakeBlock(0, data.data(), data.size());
}

CYmodemSender::Reply CYmodemSender::AwaitReply(int timeoutMs)
{
    bool lastWasCancel = false;
    for (int noise = 0; noise < kMaxNoiseBytes; ++noise) {
        const int byte = m_link.ReadByte(timeoutMs);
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
    return Reply::Timeout;
}

// The receiver may be answering the block it has just read, and receivers commonly throw
// away what arrived before that answer: the cancel goes after the answer, or after a short
// silence, so that it lands where the receiver looks for the next block.
SendResult CYmodemSender::StopWithCancel()
{
    for (int noise = 0; noise < kMaxNoiseBytes; ++noise) {
        const int byte = m_link.ReadByte(kCancelAfterMs, true);
        if (byte < 0 || byte == ACK || byte == NAK || byte == CRC_REQUEST)
            break;
    }
    return Abort(SendResult::Stopped);
}

SendResult CYmodemSender::Abort(SendResult result)
{
    static constexpr std::array<std::uint8_t, 2> kCancel{CAN, CAN};
    m_link.Write(kCancel);
    return result;
}

// The receiver's 'C': at the start of the batch, after block 0 and after the end of the file.
SendResult CYmodemSender::AwaitCrcRequest(bool atStart)
{
    const int timeoutMs = atStart ? m_limits.startTimeoutMs : m_limits.replyTimeoutMs;
    for (int attempt = 0; attempt < m_limits.maxRetries; ++attempt) {
        switch (AwaitReply(timeoutMs)) {
        case Reply::CrcRequest: return SendResult::Done;
        case Reply::Cancel: return SendResult::CancelledByReceiver;
        case Reply::Gone: return SendResult::PortGone;
        case Reply::Stopped: return StopWithCancel();
        case Reply::Timeout:
            // Silence at the very start means nobody is receiving.
            if (atStart)
                return SendResult::NoReceiver;
            break;
        case Reply::Ack:
        case Reply::Nak:
            break;   // a late answer to something earlier; keep waiting for the 'C'
        }
    }
    return atStart ? SendResult::NoReceiver : Abort(SendResult::TooManyRetries);
}

SendResult CYmodemSender::SendAcked(const std::vector<std::uint8_t>& block, bool crcRequestIsNak)
{
    for (int attempt = 0; attempt < m_limits.maxRetries; ++attempt) {
        // An answer still queued belongs to an earlier block and must not acknowledge this one.
        m_link.DiscardInput();
        if (m_link.Write(block) != 0)
            return SendResult::PortGone;
        Reply reply = AwaitReply(m_limits.replyTimeoutMs);
        // Only a receiver that is still waiting for the start of the data asks with 'C'.
        for (int stray = 0; reply == Reply::CrcRequest && !crcRequestIsNak && stray < kMaxStrayCrcRequests; ++stray)
            reply = AwaitReply(m_limits.replyTimeoutMs);
        switch (reply) {
        case Reply::Ack: return SendResult::Done;
        case Reply::Cancel: return SendResult::CancelledByReceiver;
        case Reply::Gone: return SendResult::PortGone;
        case Reply::Stopped: return StopWithCancel();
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
        const SendResult sent = SendAcked(MakeBlock(number, data.data(), blockSize), offset == 0);
        if (sent != SendResult::Done)
            return sent;
        offset += got;
        if (progress)
            progress(offset);
    }
    return SendResult::Done;
}

SendResult CYmodemSender::SendEndOfFile()
{
    static constexpr std::array<std::uint8_t, 1> kEot{EOT};
    for (int attempt = 0; attempt < m_limits.maxRetries; ++attempt) {
        if (m_link.Write(kEot) != 0)
            return SendResult::PortGone;
        switch (AwaitReply(m_limits.replyTimeoutMs)) {
        case Reply::Ack: return SendResult::Done;
        case Reply::Cancel: return SendResult::CancelledByReceiver;
        case Reply::Gone: return SendResult::PortGone;
        case Reply::Stopped: return StopWithCancel();
        case Reply::Nak:          // many receivers NAK the first EOT to be sure of it
        case Reply::CrcRequest:
        case Reply::Timeout:
            break;
        }
    }
    return Abort(SendResult::TooManyRetries);
}

SendResult CYmodemSender::Send(const std::string& name, std::uint64_t size, const Reader& read,
                               const Progress& progress)
{
    SendResult result = AwaitCrcRequest(true);
    if (result == SendResult::Done)
        result = SendAcked(MakeHeaderBlock(name, size), true);
    if (result == SendResult::Done)
        result = AwaitCrcRequest(false);
    if (result == SendResult::Done)
        result = SendData(size, read, progress);
    if (result == SendResult::Done)
        result = SendEndOfFile();
    if (result == SendResult::Done)
        result = AwaitCrcRequest(false);
    if (result == SendResult::Done) {
        const std::array<std::uint8_t, kShortBlock> empty{};
        result = SendAcked(MakeBlock(0, empty.data(), empty.size()), true);
    }
    return result;
}

}  // namespace manager
