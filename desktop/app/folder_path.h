#pragma once
// A file in a folder the operator chose: one "/" between them, also when the folder is
// "/" or ends with a slash ("/" and "x" give "/x", never "//x").
#include <string>
#include <string_view>

namespace boxdeck {

// The title of the folder dialog every backup and restore opens.
inline constexpr char kBackupFolderTitle[] = " Click the folder including backup files";

std::string PathInFolder(std::string_view folder, std::string_view name);

}  // namespace boxdeck
