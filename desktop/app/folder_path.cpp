/*
 * Joins a folder and a file name.
 */
#include "app/folder_path.h"

namespace boxdeck {

std::string PathInFolder(std::string_view folder, std::string_view name)
{
    // Removing the trailing slashes turns "/" into empty, so the join gives "/x".
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

}  // namespace boxdeck
