// The shell's output cut into chunks (the first byte of each piece says how long the
// chunk is): lines come out without line ends and never longer than the longest line.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receiver/telnet_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    boxdeck::CTelnetOutput output;
    for (std::size_t at = 0; at < size;) {
        const std::size_t wanted = data[at++] % 64;
        const std::size_t length = std::min(wanted, size - at);
        const std::string chunk(reinterpret_cast<const char*>(data + at), length);
        at += length;
        output.NextChunk(chunk.c_str(), chunk.size());
        output.Contains(chunk.c_str(), "### DON ###");
        output.Contains(chunk.c_str(), "# ");
        output.SplitLines(chunk.c_str(), [](std::string_view line) {
            if (line.size() > boxdeck::CTelnetOutput::kMaxLine || line.find('\r') != std::string_view::npos)
                std::abort();
        });
        if (output.UnfinishedLine().size() > boxdeck::CTelnetOutput::kMaxCarry)
            std::abort();
    }
    return 0;
}
