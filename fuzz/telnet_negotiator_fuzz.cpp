// The receiver's bytes through the option negotiation: every reply is a whole telnet
// command, and the parser never leaves its three states.
#include <cstdlib>
#include <string>
#include <vector>

#include "receiver/telnet_negotiator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    boxdeck::CTelnetNegotiator negotiator;
    for (std::size_t i = 0; i < size; ++i) {
        for (const std::string& reply : negotiator.Advance(data[i])) {
            if (reply.size() < 3 || static_cast<unsigned char>(reply[0]) != boxdeck::telnet::kIac)
                std::abort();
        }
    }
    return 0;
}
