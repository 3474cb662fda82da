/*
 * Two independent state machines make up the telnet wire. CTelnetInput parses client bytes one at
 * a time and keeps its state between Feed calls, so a command split across reads is still
 * recognised; CTelnetOutput escapes what the server writes. Feed separates plain data from
 * negotiation, collects the immediate replies and appends readable records to m_answers, while
 * OnVerb and OnSubnegotiationEnd decide the replies.
 */
#include "telnet/telnet_codec.h"

namespace boxsim {
namespace {

using namespace telnet;

// Builds the three bytes IAC verb option; Command(kWill, kEcho) gives 255 251 1.
std::string Command(std::uint8_t verb, std::uint8_t option)
{
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// IAC SB TERMINAL-TYPE SEND IAC SE: "tell me your terminal type".
std::string TerminalTypeSend()
{
    return {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kTerminalType),
            static_cast<char>(kSend), static_cast<char>(kIac), static_cast<char>(kSe)};
}

// Verbs and options without a name print as their decimal code, as in "WONT 31".
std::string VerbName(std::uint8_t verb)
{
    switch (verb) {
    case kWill: return "WILL";
    case kWont: return "WONT";
    case kDo: return "DO";
    case kDont: return "DONT";
    default: return std::to_string(verb);
    }
}

std::string OptionName(std::uint8_t option)
{
    switch (option) {
    case kEcho: return "ECHO";
    case kSuppressGoAhead: return "SUPPRESS-GO-AHEAD";
    case kTerminalType: return "TERMINAL-TYPE";
    default: return std::to_string(option);
    }
}

}  // namespace

std::string ServerOffers()
{
    return Command(kWill, kEcho) + Command(kWill, kSuppressGoAhead) + Command(kDo, kTerminalType);
}

CTelnetInput::Result CTelnetInput::Feed(std::string_view bytes)
{
    Result result;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (m_state) {
        case State::Data:
            if (byte == kIac) {
                m_state = State::Iac;
            } else if (m_afterCr && (byte == '\n' || byte == '\0')) {
                m_afterCr = false;  // the second half of a telnet line end
            } else {
                m_afterCr = byte == '\r';
                result.data += c;
            }
            break;
        case State::Iac:
            // IAC IAC is an escaped data byte 255, and since that byte is not CR the pending-CR
            // flag is cleared.
            if (byte == kIac) {
                m_state = State::Data;
                m_afterCr = false;
                result.data += c;
            } else if (byte == kSb) {
                m_sub.clear();
                m_state = State::Sub;
            } else if (byte >= kWill && byte <= kDont) {
                m_verb = byte;
                m_state = State::Verb;
            } else {
                m_state = State::Data;  // NOP, GA, AYT and friends: nothing to do
            }
            break;
        case State::Verb:
            OnVerb(m_verb, byte, result.replies);
            m_state = State::Data;
            break;
        case State::Sub:
            // Subnegotiation bytes collect in m_sub until IAC SE.
            if (byte == kIac)
                m_state = State::SubIac;
            else
                m_sub += c;
            break;
        case State::SubIac:
            if (byte == kSe) {
                OnSubnegotiationEnd();
                m_state = State::Data;
            } else {
                m_sub += c;  // IAC IAC inside a subnegotiation is a data byte 255
                m_state = State::Sub;
            }
            break;
        }
    }
    return result;
}

// Every verb is recorded first. The first WILL TERMINAL-TYPE gets a request for the type and a
// repeat gets nothing; any other WILL gets DONT; a DO for anything but ECHO or SUPPRESS-GO-AHEAD
// gets WONT. WONT, DONT and DO for the two offered options are only noted. m_refused is keyed by
// option alone, so an option draws at most one refusal whatever the verb.
void CTelnetInput::OnVerb(std::uint8_t verb, std::uint8_t option, std::string& replies)
{
    m_answers.push_back(VerbName(verb) + " " + OptionName(option));
    const bool offeredByUs = option == kEcho || option == kSuppressGoAhead;
    if (verb == kWill && option == kTerminalType) {
        if (!m_terminalTypeAsked)
            replies += TerminalTypeSend();
        m_terminalTypeAsked = true;
    } else if ((verb == kWill || (verb == kDo && !offeredByUs)) && m_refused.insert(option).second) {
        replies += Command(verb == kWill ? kDont : kWont, option);
    }
}

// m_sub holds the option and payload without the closing IAC SE: bytes 24, 0 and "NVT" record
// "TERMINAL-TYPE IS NVT", any other option records "SB" and its name, and an empty one records
// nothing.
void CTelnetInput::OnSubnegotiationEnd()
{
    if (m_sub.size() >= 2 && static_cast<std::uint8_t>(m_sub[0]) == kTerminalType &&
        static_cast<std::uint8_t>(m_sub[1]) == kIs)
        m_answers.push_back("TERMINAL-TYPE IS " + m_sub.substr(2));
    else if (!m_sub.empty())
        m_answers.push_back("SB " + OptionName(static_cast<std::uint8_t>(m_sub[0])));
}

// m_afterCr carries over between calls, so a CR ending one write and an LF starting the next stay
// CR LF with no extra CR. "a\nb" becomes "a\r\nb", and byte 255 goes out twice. The reserve allows
// one added byte per eight input bytes; longer output just grows.
std::string CTelnetOutput::Encode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        if (c == '\n' && !m_afterCr)
            out += '\r';
        if (static_cast<std::uint8_t>(c) == kIac)
            out += c;
        out += c;
        m_afterCr = c == '\r';
    }
    return out;
}

}  // namespace boxsim
