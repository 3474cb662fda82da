#pragma once
// How the multiboot commands read the lines the receiver's tools print. Pure functions
// of text, so each rule is tested line by line without a receiver.
#include <string>
#include <string_view>
#include <vector>

namespace boxdeck {

// The frame of the swap report in the log, before and after the tool's lines.
inline constexpr char kSwapInfoHeader[] =
    "------------------------------  Swap Info  ------------------------------";

// The image list as list_images prints it: "<NAME" names the active image (and comes
// first), ">NAME" every installed image. Builds the firmware list's entries: "(*) FLASH"
// or "FLASH" first, "(*) NAME" for the active image, plain names for the others.
class CImageListRule {
public:
    enum class Kind { Report, Active, Installed, Skipped, Other };

    explicit CImageListRule(std::vector<std::string>& entries) : m_entries(entries) {}

    // Takes one output line; appends to the entries as the line says. A report line
    // ("#...") is for the log, which the caller writes.
    Kind Take(std::string_view line);

private:
    std::vector<std::string>& m_entries;
    std::string m_active;
};

// The report line with every tab replaced by exactly eight spaces (not to a tab stop).
std::string ExpandTabs(std::string_view line);

}  // namespace boxdeck
