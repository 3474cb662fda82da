// The shell's output cut into reads (the first byte of each piece says how long the read
// is): lines come out without line ends and never longer than the longest line, and the
// unfinished line stays bounded, whatever the bytes and however they were cut.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "receiver/telnet_output.h"

namespace {

void TakeEveryLine(boxdeck::CTelnetOutput& output)
{
    while (const auto line = output.TakeLine()) {
        if (line->text.size() > boxdeck::CTelnetOutput::kMaxLine || line->text.find('\r') != std::string_view::npos)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    boxdeck::CTelnetOutput output;
    // an odd first byte: the output answers a typed line, so its echo is looked for too
    if (size > 0 && data[0] % 2 == 1)
        output.ExpectEcho("PS1=MBOOT; ls /tmp");
    for (std::size_t at = 0; at < size;) {
        const std::size_t wanted = data[at++] % 64;
        const std::size_t length = std::min(wanted, size - at);
        output.Feed(std::string_view(reinterpret_cast<const char*>(data + at), length));
        at += length;
        output.Holds("Enter 'help' for a list of built-in commands.");
        TakeEveryLine(output);
        if (output.UnfinishedLine().size() > boxdeck::CTelnetOutput::kMaxLine)
            std::abort();
    }
    return 0;
}
