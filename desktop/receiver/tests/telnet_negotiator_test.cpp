// The negotiator as wire transcripts: the server's bytes in, our replies out, one
// string per send call.
#include <thread>

#include <gtest/gtest.h>

#include "receiver/telnet_negotiator.h"
#include "telnet_wire.h"

using namespace boxdeck;
using boxdeck::testing::Describe;
using boxdeck::testing::Wire;

namespace {

std::vector<std::string> Replies(CTelnetNegotiator& negotiator, std::string_view transcript)
{
    std::vector<std::string> replies;
    for (const char byte : Wire(transcript))
        for (const std::string& reply : negotiator.Advance(static_cast<unsigned char>(byte)))
            replies.push_back(Describe(reply));
    return replies;
}

struct Transcript {
    const char* received;
    std::vector<std::string> replies;
};

const Transcript kTranscripts[] = {
    // echo: the server may echo, we do not
    {"IAC WILL 1", {}},
    {"IAC WONT 1", {"IAC DONT 1"}},
    {"IAC DO 1", {"IAC WONT 1"}},
    {"IAC DONT 1", {"IAC WONT 1"}},
    // suppress go-ahead: a withdrawal is answered both ways, in two sends
    {"IAC WILL 3", {}},
    {"IAC WONT 3", {"IAC DONT 3", "IAC WONT 3"}},
    {"IAC DO 3", {}},
    {"IAC DONT 3", {"IAC DONT 3"}},
    // terminal type: we offer ours, want none from the server
    {"IAC WILL 24", {"IAC DONT 24"}},
    {"IAC WONT 24", {}},
    {"IAC DO 24", {"IAC WILL 24"}},
    {"IAC DONT 24", {}},
    // every other option is refused; 0 and 255 are options like any other here
    {"IAC WILL 31", {"IAC DONT 31"}},
    {"IAC WONT 31", {}},
    {"IAC DO 31", {"IAC WONT 31"}},
    {"IAC DONT 31", {}},
    {"IAC DO 0", {"IAC WONT 0"}},
    {"IAC WILL IAC", {"IAC DONT IAC"}},
    // terminal-type SEND, answered each time it comes, and only inside the subnegotiation
    {"IAC SB 24 1 IAC SE", {"IAC SB 24 0 \"NVT\" IAC SE"}},
    {"IAC SB 24 1 1 IAC SE", {"IAC SB 24 0 \"NVT\" IAC SE", "IAC SB 24 0 \"NVT\" IAC SE"}},
    {"IAC SB 24 1 IAC SE 1", {"IAC SB 24 0 \"NVT\" IAC SE"}},
    {"IAC SB 24 0 \"vt100\" IAC SE", {}},
    {"IAC SB 24 IAC IAC IAC SE", {}},
    // subnegotiations of other options are ignored up to IAC SE
    {"IAC SB 31 1 IAC SE", {}},
    {"IAC SB 1 1 IAC SE 1", {}},
    // data, escaped 255 and other commands
    {"1 \"login: \" 1", {}},
    {"IAC IAC IAC DO 31", {"IAC WONT 31"}},
    {"IAC 241 IAC DO 31", {"IAC WONT 31"}},
    {"IAC 249 DO 31", {}},
    {"IAC SE IAC DO 24", {"IAC WILL 24"}},
};

}  // namespace

TEST(TelnetNegotiator, AnswersEveryTranscriptAsTheTableSays)
{
    for (const Transcript& t : kTranscripts) {
        CTelnetNegotiator negotiator;
        EXPECT_EQ(Replies(negotiator, t.received), t.replies) << t.received;
        EXPECT_EQ(negotiator.State(), CTelnetNegotiator::ParserState::Data) << t.received;
    }
}

TEST(TelnetNegotiator, ASequenceCutAnywhereCarriesOnWithTheNextBytes)
{
    // Chunks cut telnet commands anywhere, and the state lives on between sessions.
    CTelnetNegotiator negotiator;
    EXPECT_TRUE(Replies(negotiator, "\"ok\" IAC").empty());
    EXPECT_EQ(negotiator.State(), CTelnetNegotiator::ParserState::AfterIac);
    EXPECT_TRUE(Replies(negotiator, "DO").empty());
    EXPECT_EQ(negotiator.State(), CTelnetNegotiator::ParserState::AfterVerb);
    EXPECT_EQ(negotiator.PendingVerb(), telnet::kDo);
    EXPECT_EQ(Replies(negotiator, "31"), std::vector<std::string>{"IAC WONT 31"});

    EXPECT_TRUE(Replies(negotiator, "IAC SB 24").empty());
    EXPECT_EQ(negotiator.Sink(), CTelnetNegotiator::DataSink::TerminalType);
    EXPECT_EQ(Replies(negotiator, "1"), std::vector<std::string>{"IAC SB 24 0 \"NVT\" IAC SE"});
    EXPECT_TRUE(Replies(negotiator, "IAC SE 1").empty());
    EXPECT_EQ(negotiator.Sink(), CTelnetNegotiator::DataSink::Plain);
}

TEST(TelnetNegotiator, OnlyTheLowEightBitsOfAByteCount)
{
    CTelnetNegotiator negotiator;
    EXPECT_TRUE(negotiator.Advance(0x100 | telnet::kIac).empty());
    EXPECT_TRUE(negotiator.Advance(-256 + telnet::kDo).empty());  // a signed char 253
    EXPECT_EQ(negotiator.Advance(0x1000 | 31), std::vector<std::string>{Wire("IAC WONT 31")});
}

TEST(TelnetNegotiator, StartsInDataWithThePlainSinkAndIsOneForEachThread)
{
    const CTelnetNegotiator fresh;
    EXPECT_EQ(fresh.State(), CTelnetNegotiator::ParserState::Data);
    EXPECT_EQ(fresh.PendingVerb(), telnet::kSb);
    EXPECT_EQ(fresh.Sink(), CTelnetNegotiator::DataSink::Plain);
    EXPECT_EQ(&CTelnetNegotiator::Shared(), &CTelnetNegotiator::Shared());

    // a receiver cut off after IAC DO on one thread leaves nothing half-read for another
    CTelnetNegotiator::Shared() = CTelnetNegotiator();
    CTelnetNegotiator::Shared().Advance(telnet::kIac);
    CTelnetNegotiator::Shared().Advance(telnet::kDo);
    CTelnetNegotiator::ParserState otherThreadSees{};
    std::thread([&] { otherThreadSees = CTelnetNegotiator::Shared().State(); }).join();
    EXPECT_EQ(otherThreadSees, CTelnetNegotiator::ParserState::Data);
    EXPECT_EQ(CTelnetNegotiator::Shared().State(), CTelnetNegotiator::ParserState::AfterVerb);
    CTelnetNegotiator::Shared() = CTelnetNegotiator();
}

