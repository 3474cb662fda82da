#pragma once
// The card-format script that the card format writes to the receiver as
// "/tmp/.mmcformat" and runs: stops the card watcher, unmounts the card, makes an ext3
// file system on it, mounts it at /mmc and says "### DON ###" when /mmc is mounted then,
// "### ERR ###" otherwise. 918 bytes, 45 lines, line feeds only.
#include <string_view>

namespace boxdeck {

extern const std::string_view kMmcFormatScript;

}  // namespace boxdeck
