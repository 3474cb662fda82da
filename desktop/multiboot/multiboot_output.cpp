/*
 * Sorts the receiver's image-list lines into firmware list entries and widens tabs in report
 * lines. The rule keeps the active name from the "<" line, so a later ">" line for that image is
 * not listed twice.
 */
#include "multiboot/multiboot_output.h"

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
            // For "<IMG1" the list gets the plain flash entry first, then kActivePrefix + "IMG1".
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

}  // namespace boxdeck
