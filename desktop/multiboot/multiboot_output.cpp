#include "multiboot/multiboot_output.h"

#include <limits>

#include "multiboot/image_name.h"

namespace boxdeck {

CImageListRule::Kind CImageListRule::Take(std::string_view line)
{
    if (line.starts_with('#'))
        return Kind::Report;
    if (line.starts_with('<')) {
        m_active.assign(line.substr(1));
        if (m_active == kFlashImageName) {
            m_entries.push_back(std::string(kActivePrefix) + kFlashImageName);
        } else {
            m_entries.emplace_back(kFlashImageName);
            m_entries.push_back(kActivePrefix + m_active);
        }
        return Kind::Active;
    }
    if (line.starts_with('>')) {
        const std::string_view name = line.substr(1);
        if (name == m_active)
            return Kind::Skipped;   // already listed with the active prefix
        m_entries.emplace_back(name);
        return Kind::Installed;
    }
    return Kind::Other;
}

std::string ExpandTabs(std::string_view line)
{
    std::string expanded;
    for (const char c : line) {
        if (c == '\t')
            expanded.append(8, ' ');
        else
            expanded.push_back(c);
    }
    return expanded;
}

std::optional<std::string> ListingSizeText(std::string_view line)
{
    int field = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i == line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (++field == 5) {
            const std::string_view text = line.substr(start, i - start);
            if (text.front() < '0' || text.front() > '9')
                return std::nullopt;
            return std::string(text);
        }
    }
    return std::nullopt;
}

std::int32_t SizeValue(std::string_view sizeText)
{
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (const char c : sizeText) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > kLargest)
            return static_cast<std::int32_t>(kLargest);
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace boxdeck
