// The server's telnet wire, written as transcripts: bytes the client sends in, the data
// the shell gets, the replies and the answers noted.
#include <gtest/gtest.h>

#include "telnet/command_line.h"
#include "telnet/telnet_codec.h"

namespace {

// Ints rather than chars, so values above 127 can be written as plain numbers; each one is
// narrowed to a single byte of the string.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

}  // namespace

TEST(TelnetServerWire, OffersEchoSuppressGoAheadAndAsksForTheTerminalType)
{
    // The server's opening offer is one fixed byte run, so it is compared whole.
    EXPECT_EQ(boxsim::ServerOffers(), Bytes({255, 251, 1, 255, 251, 3, 255, 253, 24}));
}

TEST(TelnetServerWire, InputTranscripts)
{
    using Answers = std::vector<std::string>;
    // Each send goes to the same input object in turn, and its data and replies are joined across
    // sends. So the cut cases show that a CR held at the end of one send, or a subnegotiation
    // split over three sends, carries over to the next Feed.
    const struct {
        const char* name;
        std::vector<std::string> sends;  // as the client's separate sends
        std::string data;
        std::string replies;
        Answers answers;
    } cases[] = {
        {"plain line", {"ls\n"}, "ls\n", "", {}},
        {"telnet line ends become one CR", {"ls\r\n", "cd\r", std::string("\0", 1)}, "ls\rcd\r", "", {}},
        {"CR LF cut between sends", {"ls\r", "\n"}, "ls\r", "", {}},
        {"IAC IAC is a data byte", {Bytes({'a', 255, 255, 'b'})}, Bytes({'a', 255, 'b'}), "", {}},
        {"agreeing to the terminal type is answered with SEND once",
         {Bytes({255, 251, 24}), Bytes({255, 251, 24})},
         "",
         Bytes({255, 250, 24, 1, 255, 240}),
         {"WILL TERMINAL-TYPE", "WILL TERMINAL-TYPE"}},
        {"terminal type arrives, cut anywhere",
         {Bytes({255, 250, 24, 0, 'N'}), Bytes({'V', 'T', 255}), Bytes({240, 'x'})},
         "x",
         "",
         {"TERMINAL-TYPE IS NVT"}},
        {"the old client's refusals need no reply",
         {Bytes({255, 252, 1, 255, 254, 3, 255, 252, 24})},
         "",
         "",
         {"WONT ECHO", "DONT SUPPRESS-GO-AHEAD", "WONT TERMINAL-TYPE"}},
        {"agreement to our offers needs no reply", {Bytes({255, 253, 1, 255, 253, 3})}, "", "", {"DO ECHO", "DO SUPPRESS-GO-AHEAD"}},
        {"unknown options refused once, so no loop",
         {Bytes({255, 251, 31, 255, 253, 39, 255, 251, 31})},
         "",
         Bytes({255, 254, 31, 255, 252, 39}),
         {"WILL 31", "DO 39", "WILL 31"}},
        {"NOP and GA vanish", {Bytes({'a', 255, 241, 'b', 255, 249})}, "ab", "", {}},
        {"other subnegotiations noted, not answered", {Bytes({255, 250, 31, 0, 80, 0, 24, 255, 240})}, "", "", {"SB 31"}},
    };
    // A new CTelnetInput per case, so no agreement from an earlier case carries over. In the SEND
    // case, the second WILL is noted in Answers but draws no second reply.
    for (const auto& c : cases) {
        boxsim::CTelnetInput input;
        std::string data, replies;
        for (const std::string& send : c.sends) {
            const auto result = input.Feed(send);
            data += result.data;
            replies += result.replies;
        }
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(replies, c.replies) << c.name;
        // Answers keeps every negotiation seen, repeats included, in arrival order. The refused
        // unknown option appears twice even though only one refusal went out.
        EXPECT_EQ(input.Answers(), c.answers) << c.name;
    }
}

TEST(TelnetServerWire, OutputDoublesIacAndSendsBareLineFeedsAsCrLf)
{
    // CTelnetOutput remembers a CR that ended one write, so a following LF is sent as is rather
    // than turned into a second CR LF.
    const struct {
        std::vector<std::string> writes;
        std::string wire;
    } cases[] = {
        {{"hi\n"}, "hi\r\n"},
        {{"hi\r\n"}, "hi\r\n"},              // the pty already made it CR LF
        {{"hi\r", "\n"}, "hi\r\n"},          // ... even across two reads
        {{"\n\n"}, "\r\n\r\n"},
        {{Bytes({'a', 255})}, Bytes({'a', 255, 255})},
    };
    for (const auto& c : cases) {
        boxsim::CTelnetOutput output;
        std::string wire;
        for (const std::string& write : c.writes)
            wire += output.Encode(write);
        EXPECT_EQ(wire, c.wire);
    }
}

TEST(CommandLines, AssembledFromTypedBytes)
{
    boxsim::CCommandLineAssembler lines;
    std::vector<std::string> finished;
    // Backspace (\b) and DEL (\x7f) each drop the last pending character, and both CR and LF end a
    // line. Tracing: "ls -lx" then DEL then CR gives "ls -l"; "cd", two backspaces, then "mv a b"
    // and LF gives "mv a b". The final LF reports an empty line.
    for (const char byte : std::string("PS1=MBOOT;echo hi\nls -lx\x7f\rcd\b\bmv a b\n\n"))
        if (auto line = lines.Add(byte))
            finished.push_back(*line);
    EXPECT_EQ(finished, (std::vector<std::string>{"PS1=MBOOT;echo hi", "ls -l", "mv a b", ""}));
    // Pending shows the unfinished line without ending it.
    lines.Add('p');
    EXPECT_EQ(lines.Pending(), "p");
}
