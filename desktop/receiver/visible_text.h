#pragma once
// What a terminal shows of the bytes a receiver sends. No I/O.
#include <string_view>

namespace boxdeck {

// Turns received bytes into the text a terminal shows: telnet commands and terminal
// control sequences are dropped (IAC IAC is the data byte 255), zero bytes too.
class CVisibleText {
public:
    template <typename OnByte>
    void Feed(std::string_view bytes, OnByte onByte)
    {
        for (const char c : bytes)
            if (Take(static_cast<unsigned char>(c)))
                onByte(c);
    }
    void Reset() { m_skip = Skip::None; }

private:
    enum class Skip { None, Escape, EscapeSequence, Iac, IacOption, Subnegotiation, SubnegotiationIac };
    // True when the byte is text.
    bool Take(unsigned char byte);
    Skip m_skip = Skip::None;
};

}  // namespace boxdeck
