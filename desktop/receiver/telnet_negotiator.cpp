#include "receiver/telnet_negotiator.h"

#include <sys/socket.h>

#include <array>

namespace boxdeck {

namespace {

using namespace telnet;
using Replies = std::vector<std::string>;

void Reply(Replies& replies, int verb, int option)
{
    replies.push_back({static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)});
}

// The server may echo; it must not stop echoing, and we never echo ourselves.
void EchoReplies(int verb, int option, Replies& replies)
{
    if (verb == kWont)
        Reply(replies, kDont, option);
    else if (verb == kDo || verb == kDont)
        Reply(replies, kWont, option);
}

// Go-ahead stays suppressed; a server that withdraws it is told both ways.
void GoAheadReplies(int verb, int option, Replies& replies)
{
    if (verb == kWont) {
        Reply(replies, kDont, option);
        Reply(replies, kWont, option);
    } else if (verb == kDont) {
        Reply(replies, kDont, option);
    }
}

// We send our terminal type; the server has none to send us.
void TerminalTypeReplies(int verb, int option, Replies& replies)
{
    if (verb == kWill)
        Reply(replies, kDont, option);
    else if (verb == kDo)
        Reply(replies, kWill, option);
}

// Every other option is refused in both directions.
void Refusal(int verb, int option, Replies& replies)
{
    if (verb == kWill)
        Reply(replies, kDont, option);
    else if (verb == kDo)
        Reply(replies, kWont, option);
}

struct OptionRow {
    int option;
    void (*verbHandler)(int verb, int option, Replies& replies);
    // Where the bytes of a subnegotiation of this option go; Plain ignores them.
    CTelnetNegotiator::DataSink subnegotiation;
};

// Searched in order; the last row catches every option.
constexpr std::array<OptionRow, 4> kOptionTable{{
    {kOptionEcho, EchoReplies, CTelnetNegotiator::DataSink::Plain},
    {kOptionSuppressGoAhead, GoAheadReplies, CTelnetNegotiator::DataSink::Plain},
    {kOptionTerminalType, TerminalTypeReplies, CTelnetNegotiator::DataSink::TerminalType},
    {kOptionAnyOther, Refusal, CTelnetNegotiator::DataSink::Plain},
}};

const OptionRow& FindOption(int option)
{
    for (const OptionRow& row : kOptionTable)
        if (row.option == option)
            return row;
    return kOptionTable.back();
}

}  // namespace

CTelnetNegotiator& CTelnetNegotiator::Shared()
{
    thread_local CTelnetNegotiator negotiator;
    return negotiator;
}

std::vector<std::string> CTelnetNegotiator::Advance(int byte)
{
    byte &= 0xFF;
    Replies replies;
    switch (m_state) {
    case ParserState::Data:
        if (byte == kIac)
            m_state = ParserState::AfterIac;
        else
            ToSink(byte, replies);
        break;
    case ParserState::AfterIac:
        m_state = ParserState::Data;
        AfterIac(byte, replies);
        break;
    case ParserState::AfterVerb:
        m_state = ParserState::Data;
        AfterVerb(byte, replies);
        break;
    }
    return replies;
}

void CTelnetNegotiator::AfterIac(int byte, Replies& replies)
{
    if (byte == kSe) {
        m_sink = DataSink::Plain;  // end of a subnegotiation
    } else if (byte >= kSb && byte <= kDont) {
        m_pendingVerb = byte;
        m_state = ParserState::AfterVerb;
    } else if (byte == kIac) {
        ToSink(kIac, replies);  // an escaped data byte 255
    }
    // every other command (NOP, go-ahead, break, ...) is dropped
}

void CTelnetNegotiator::AfterVerb(int option, Replies& replies)
{
    const OptionRow& row = FindOption(option);
    if (m_pendingVerb == kSb)
        m_sink = row.subnegotiation;
    else
        row.verbHandler(m_pendingVerb, option, replies);
}

void CTelnetNegotiator::ToSink(int byte, Replies& replies) const
{
    if (m_sink == DataSink::TerminalType && byte == kTerminalTypeSend)
        replies.push_back({static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kOptionTerminalType),
                           static_cast<char>(kTerminalTypeIs), 'N', 'V', 'T', static_cast<char>(kIac),
                           static_cast<char>(kSe)});
}

void CTelnetNegotiator::ProcessByte(int socket, int byte)
{
    for (const std::string& reply : Advance(byte))
        (void)::send(socket, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace boxdeck
