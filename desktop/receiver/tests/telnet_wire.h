#pragma once
// Telnet bytes written the way a wire transcript reads: command names, decimal byte
// values and double-quoted text, separated by spaces.
//   Wire("IAC SB 24 1 IAC SE")                  the six bytes 255 250 24 1 255 240
//   Wire("IAC SB 24 0 \"NVT\" IAC SE")         text between double quotes as is
// Describe() writes bytes back the same way (printable runs quoted), so a failing test
// shows the transcript rather than raw bytes.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace boxdeck::testing {

inline const std::map<std::string, int>& TelnetNames()
{
    static const std::map<std::string, int> names{{"IAC", 255}, {"DONT", 254}, {"DO", 253}, {"WONT", 252},
                                                  {"WILL", 251}, {"SB", 250}, {"SE", 240}};
    return names;
}

inline std::string Wire(std::string_view transcript)
{
    std::string bytes;
    std::size_t i = 0;
    while (i < transcript.size()) {
        if (transcript[i] == ' ') {
            ++i;
        } else if (transcript[i] == '"') {
            const std::size_t end = transcript.find('"', i + 1);
            bytes.append(transcript.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            const std::size_t end = std::min(transcript.find(' ', i), transcript.size());
            const std::string token(transcript.substr(i, end - i));
            const auto named = TelnetNames().find(token);
            bytes.push_back(static_cast<char>(named != TelnetNames().end() ? named->second : std::atoi(token.c_str())));
            i = end;
        }
    }
    return bytes;
}

inline std::string Describe(std::string_view bytes)
{
    std::ostringstream out;
    bool inText = false;
    for (const char c : bytes) {
        const int byte = static_cast<unsigned char>(c);
        const bool printable = byte >= 32 && byte < 127 && byte != '"';
        if (printable != inText)
            out << (inText ? "\"" : (out.tellp() > 0 ? " \"" : "\""));
        inText = printable;
        if (printable) {
            out << c;
            continue;
        }
        if (out.tellp() > 0)
            out << ' ';
        std::string name;
        for (const auto& [word, value] : TelnetNames())
            if (value == byte)
                name = word;
        out << (name.empty() ? std::to_string(byte) : name);
    }
    if (inText)
        out << '"';
    return out.str();
}

}  // namespace boxdeck::testing
