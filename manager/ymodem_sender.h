#pragma once
// The YMODEM-1K batch sender, one file per batch, as a state machine over a byte link.
//
// What goes over the line (R receiver, S sender):
//   R: 'C'                          the receiver asks for a batch with CRC-16
//   S: SOH 00 FF name NUL size ...  block 0, 128 bytes (1024 with STX when the name is long)
//   R: ACK 'C'
//   S: STX n ~n 1024 bytes CRC      data blocks from n = 1 (mod 256); the tail of the file
//   R: ACK                          goes in 128-byte SOH blocks, padded with 1A
//   S: EOT          R: ACK          (a receiver that NAKs the first EOT gets a second one)
//   R: 'C'
//   S: SOH 00 FF 128 x 00 CRC       the empty block 0 closes the batch
//   R: ACK                          only this ACK makes the transfer a success
// A NAK or a silent reply time sends the block again, up to a retry limit; CAN CAN from the
// receiver ends the transfer; a stop from the host sends CAN CAN between two blocks, where
// the receiver reads it as a block's first byte.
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
    int replyTimeoutMs = 10000;   // for the answer to one block
    int maxRetries = 10;          // sends of one block before giving up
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

// Block 0 of a file: "name NUL size", padded with zero bytes to 128 (or 1024) bytes.
std::vector<std::uint8_t> MakeHeaderBlock(const std::string& name, std::uint64_t size);

class CYmodemSender {
public:
    // Fills `buffer` with up to `size` bytes of the file; the count read (0 at its end).
    using Reader = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
    // Bytes of the file the receiver has acknowledged.
    using Progress = std::function<void(std::uint64_t done)>;

    CYmodemSender(ISerialLink& link, SenderLimits limits) : m_link(link), m_limits(limits) {}

    // Sends one file as a whole batch. `name` is what the receiver stores it as.
    SendResult Send(const std::string& name, std::uint64_t size, const Reader& read, const Progress& progress);

private:
    // Why a wait for the receiver ended.
    enum class Reply { Ack, Nak, CrcRequest, Cancel, Timeout, Gone, Stopped };

    Reply AwaitReply(int timeoutMs);
    SendResult AwaitCrcRequest(bool atStart);
    SendResult SendAcked(const std::vector<std::uint8_t>& block, bool crcRequestIsNak);
    SendResult SendData(std::uint64_t size, const Reader& read, const Progress& progress);
    SendResult SendEndOfFile();
    SendResult Abort(SendResult result);
    SendResult StopWithCancel();

    ISerialLink& m_link;
    SenderLimits m_limits;
};

}  // namespace manager
