// The lines the receiver's multiboot tools print: the image list's entries and the swap
// report as the log shows it.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "multiboot/multiboot_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> entries;
    boxdeck::CImageListRule list(entries);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        list.Take(line);
        const std::string expanded = boxdeck::ExpandTabs(line);
        std::size_t tabs = 0;
        for (const char c : line)
            tabs += c == '\t';
        if (expanded.find('\t') != std::string::npos || expanded.size() != line.size() + 7 * tabs)
            std::abort();
        start = end + 1;
    }
    return 0;
}
