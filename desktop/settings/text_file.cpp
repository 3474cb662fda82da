#include "settings/text_file.h"

#include <cstdio>
#include <memory>

namespace boxdeck {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in)
        return std::nullopt;
    std::string content;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0)
        content.append(chunk, got);
    if (std::ferror(in.get()))
        return std::nullopt;
    return content;
}

}  // namespace boxdeck
