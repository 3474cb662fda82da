#pragma once
// The server's side of the telnet wire. Input: telnet commands are taken out of what the
// client sends and answered, the client's answers are noted, and a line end sent as
// CR LF or CR NUL reaches the shell as one CR. Output: IAC doubled, a bare LF sent as CR LF.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace boxsim {

namespace telnet {
constexpr std::uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr std::uint8_t kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24;
constexpr std::uint8_t kIs = 0, kSend = 1;
}  // namespace telnet

// What the server offers as the connection opens: it echoes, it suppresses go-ahead,
// and it would like to know the client's terminal type.
std::string ServerOffers();

class CTelnetInput {
public:
    struct Result {
        std::string data;     // bytes for the login dialogue or the shell
        std::string replies;  // negotiation the server sends back at once
    };

    Result Feed(std::string_view bytes);
    // The client's negotiation so far, in arrival order: "WILL TERMINAL-TYPE", "DO ECHO",
    // "TERMINAL-TYPE IS NVT", "WONT 31".
    const std::vector<std::string>& Answers() const { return m_answers; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };

    void OnVerb(std::uint8_t verb, std::uint8_t option, std::string& replies);
    void OnSubnegotiationEnd();

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    std::string m_sub;  // option code and payload of the current subnegotiation
    bool m_afterCr = false;
    bool m_terminalTypeAsked = false;
    std::set<std::uint8_t> m_refused;  // options already refused, so no reply loop starts
    std::vector<std::string> m_answers;
};

class CTelnetOutput {
public:
    std::string Encode(std::string_view bytes);

private:
    bool m_afterCr = false;
};

}  // namespace boxsim
