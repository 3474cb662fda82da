#include "common/model_file.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace boxsim {

bool WriteModelNumber(const std::string& rootDir, int model)
{
    const std::filesystem::path path = std::filesystem::path(rootDir) / ".boxsim" / "dbox";
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    if (lines.empty())
        lines.emplace_back("Model: dbox");
    lines.resize(std::max<std::size_t>(lines.size(), 2));
    lines[1] = "Model: " + std::to_string(model);

    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::trunc);  // in place: /proc/bus/dbox is bound to this inode
    for (const std::string& line : lines)
        out << line << '\n';
    return static_cast<bool>(out.flush());
}

}  // namespace boxsim
