/*
 * Sets the second line of <root>/.boxsim/dbox to "Model: N", keeping every other line.
 */
#include "common/model_file.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "common/root_file.h"

namespace boxsim {

bool WriteModelNumber(const std::string& rootDir, int model)
{
    constexpr const char* kModelFile = "/.boxsim/dbox";
    std::vector<std::string> lines;
    std::istringstream in(ReadRootFile(rootDir, kModelFile).value_or(""));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // An empty or missing file gets "Model: dbox" first, so model 3 on an empty file writes
    // "Model: dbox\nModel: 3\n"; resize adds the second line to a one-line file.
    if (lines.empty())
        lines.emplace_back("Model: dbox");
    lines.resize(std::max<std::size_t>(lines.size(), 2));
    lines[1] = "Model: " + std::to_string(model);

    std::error_code ignored;
    // Creates .boxsim first so the file can be written on a fresh root.
    std::filesystem::create_directories(std::filesystem::path(rootDir) / ".boxsim", ignored);
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return WriteRootFile(rootDir, kModelFile, text, 0644);  // in place: /proc/bus/dbox shows this inode
}

}  // namespace boxsim
