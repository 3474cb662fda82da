#include "receiver/visible_text.h"

namespace boxdeck {

namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
bool IsVerb(unsigned char byte)
{
    return byte >= 251 && byte <= 254;   // WILL, WONT, DO, DONT: one option byte follows
}

}  // namespace

bool CVisibleText::Take(unsigned char byte)
{
    switch (m_skip) {
    case Skip::Escape:   // ESC [ opens a control sequence; otherwise ESC and one byte
        m_skip = byte == '[' ? Skip::EscapeSequence : Skip::None;
        return false;
    case Skip::EscapeSequence:   // parameters up to the final byte (@ to ~)
        if (byte >= 0x40 && byte <= 0x7e)
            m_skip = Skip::None;
        return false;
    case Skip::Iac:
        m_skip = IsVerb(byte) ? Skip::IacOption : byte == kSb ? Skip::Subnegotiation : Skip::None;
        return byte == kIac;   // IAC IAC: a data byte 255
    case Skip::IacOption:
        m_skip = Skip::None;
        return false;
    case Skip::Subnegotiation:   // up to IAC SE
        if (byte == kIac)
            m_skip = Skip::SubnegotiationIac;
        return false;
    case Skip::SubnegotiationIac:
        m_skip = byte == kSe ? Skip::None : Skip::Subnegotiation;
        return false;
    case Skip::None:
        if (byte == kEscape)
            m_skip = Skip::Escape;
        else if (byte == kIac)
            m_skip = Skip::Iac;
        return byte != kEscape && byte != kIac && byte != 0;
    }
    return false;
}

}  // namespace boxdeck
