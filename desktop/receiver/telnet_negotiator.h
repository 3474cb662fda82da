#pragma once
// Telnet option negotiation towards the receiver's telnet server.
//
// The negotiator reads the server's bytes one at a time and answers its option
// requests: it lets the server echo, accepts suppressed go-ahead, offers the terminal
// type "NVT" and refuses every other option. The parser does no I/O: Advance() turns
// one byte into the replies to send; ProcessByte() is the thin layer that sends them.
#include <string>
#include <vector>

namespace boxdeck {

// Telnet command bytes (RFC 854) and the terminal-type subnegotiation codes (RFC 1091).
namespace telnet {
inline constexpr int kIac = 255;
inline constexpr int kDont = 254;
inline constexpr int kDo = 253;
inline constexpr int kWont = 252;
inline constexpr int kWill = 251;
inline constexpr int kSb = 250;
inline constexpr int kSe = 240;

inline constexpr int kOptionEcho = 1;
inline constexpr int kOptionSuppressGoAhead = 3;
inline constexpr int kOptionTerminalType = 24;
// The option code of the catch-all row; no received byte can equal it.
inline constexpr int kOptionAnyOther = 256;

inline constexpr int kTerminalTypeIs = 0;
inline constexpr int kTerminalTypeSend = 1;
}  // namespace telnet

class CTelnetNegotiator {
public:
    enum class ParserState { Data, AfterIac, AfterVerb };
    // Where plain data bytes (and escaped 255s) go: ignored, or the terminal-type
    // subnegotiation that answers SEND.
    enum class DataSink { Plain, TerminalType };

    virtual ~CTelnetNegotiator() = default;

    // The negotiation state of this thread: set up at the first use and never reset.
    // Sessions of one thread run one after the other, so a session left in the middle of
    // a command sequence hands that state to the next one. The window's flows run on one
    // thread and share it as one program-wide state; a fleet's receivers, each on a
    // worker thread of its own, never see each other's half-read commands.
    static CTelnetNegotiator& Shared();

    // Advances the negotiation by one received byte (only its low eight bits count)
    // and returns the replies it calls for, in order; each reply is one send call.
    std::vector<std::string> Advance(int byte);

    // Advance(), then sends every reply on `socket` in its own send call. Send errors
    // are not reported: the next receive on that socket will fail instead.
    void ProcessByte(int socket, int byte);

    ParserState State() const { return m_state; }
    int PendingVerb() const { return m_pendingVerb; }
    DataSink Sink() const { return m_sink; }

private:
    void AfterIac(int byte, std::vector<std::string>& replies);
    void AfterVerb(int option, std::vector<std::string>& replies);
    void ToSink(int byte, std::vector<std::string>& replies) const;

    ParserState m_state = ParserState::Data;
    int m_pendingVerb = telnet::kSb;
    DataSink m_sink = DataSink::Plain;
};

}  // namespace boxdeck
