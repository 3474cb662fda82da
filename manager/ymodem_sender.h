#pragma once
// The YMODEM-1K batch sender, one file per batch, as a state machine over a byte link.
//
// What goes over the line (R receiver, S sender):
//   R: 'C'                          the receiver asks for a batch with CRC-16
//   S: SOH 00 FF name NUL size SP mtime SP mode ...
//                                   block 0, 128 bytes (1024 with STX when the name is long);
//                                   mtime (seconds since 1970) and mode in octal
//   R: ACK 'C'
//   S: STX n ~n 1024 bytes CRC      data blocks from n = 1 (mod 256); the tail of the file
//   R: ACK                          goes in 128-byte SOH blocks, padded with 1A
//   S: EOT          R: ACK          (a receiver that NAKs the first EOT gets a second one)
//   R: 'C'
//   S: SOH 00 FF 128 x 00 CRC       the empty block 0 closes the batch
//   R: ACK                          often lost: a receiver on a terminal flushes it away as
//                                   it ends, so it is awaited only briefly
// The file is delivered once the receiver has acknowledged the EOT; what follows only ends
// the batch and cannot turn a delivered file into a failure.
// Every wait has one deadline, however many stray bytes arrive meanwhile; a block's wait
// starts once the block has left the wire. A NAK or a silent reply time sends the block
// again, up to a retry limit; CAN CAN from the receiver ends the transfer; a stop from the
// host sends CAN CAN between two blocks, where the receiver reads it as a block's first byte.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "manager/serial_link.h"

namespace manager {

inline constexpr std::uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18,
                              CRC_REQUEST = 'C', CPMEOF = 0x1A;

struct SenderLimits {
    int startTimeoutMs = 60000;   // for the receiver's first 'C'
    int replyTimeoutMs = 10000;   // for the answer to one block, once it has left
    int maxRetries = 10;          // sends of one block before giving up
    int closeTimeoutMs = 2000;    // for the answer to the empty block that closes the batch
};

enum class SendResult {
    Done = 0,
    NoReceiver = -1,           // the receiver never asked for the batch
    TooManyRetries = -2,       // a block was refused or unanswered too often
    CancelledByReceiver = -3,  // CAN CAN from the receiver
    Stopped = -4,              // the host stopped the transfer
    PortGone = -5,             // the line went away
    FileError = -6,            // the file could not be read to its end
};

// Text for the operator, without a trailing full stop.
const char* SendResultText(SendResult result);

// CRC-16/XMODEM: polynomial 0x1021, start 0, sent high byte first.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size);

// One block as it goes on the wire: start byte, number, its complement, data, CRC.
std::vector<std::uint8_t> MakeBlock(std::uint8_t number, const std::uint8_t* data, std::size_t size);

// What block 0 tells the receiver about the file.
struct FileInfo {
    std::string name;          // what the receiver stores it as
    std::uint64_t size = 0;
    std::int64_t modified = 0; // seconds since 1970
    std::uint32_t mode = 0;    // type and permission bits as stat gives them
};

// Block 0 of a file: "name NUL size mtime mode" (the last two in octal), padded with zero
// bytes to 128 (or 1024) bytes.
std::vector<std::uint8_t> MakeHeaderBlock(const FileInfo& file);

class CYmodemSender {
public:
    // Fills `buffer` with up to `size` bytes of the file; the count read (0 at its end).
    using Reader = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
    // Bytes of the file the receiver has acknowledged.
    using Progress = std::function<void(std::uint64_t done)>;

    CYmodemSender(ISerialLink& link, SenderLimits limits) : m_link(link), m_limits(limits) {}

    // Sends one file as a whole batch: Done once the receiver has acknowledged the file's end.
    SendResult Send(const FileInfo& file, const Reader& read, const Progress& progress);
    // After Done: whether the receiver also acknowledged the end of the batch.
    bool BatchEndConfirmed() const { return m_batchEndConfirmed; }
    // Sends of a block (block 0, data, the closing block) beyond its first.
    int ResentBlocks() const { return m_resentBlocks; }

private:
    // Why a wait for the receiver ended.
    enum class Reply { Ack, Nak, CrcRequest, Cancel, Timeout, Gone, Stopped };

    std::int64_t DeadlineAfter(int ms) const { return m_link.NowMs() + ms; }
    Reply AwaitReply(std::int64_t deadline);
    SendResult AwaitCrcRequest(int timeoutMs);
    SendResult SendAcked(const std::vector<std::uint8_t>& block, bool crcRequestIsNak);
    SendResult SendData(std::uint64_t size, const Reader& read, const Progress& progress);
    SendResult SendEndOfFile(bool& delivered);
    void CloseBatch();
    SendResult Abort(SendResult result);
    Reply AwaitLastAnswer();

    ISerialLink& m_link;
    SenderLimits m_limits;
    bool m_batchEndConfirmed = false;
    int m_resentBlocks = 0;
    bool m_receiverFlushes = false;   // a data block got lost: give the receiver time after each ACK
};

}  // namespace manager
