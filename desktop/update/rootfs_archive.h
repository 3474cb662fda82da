#pragma once
// A directory as a gzip-compressed tar (ustar): the payload of an update image meant for
// multiboot, which the receiver's multiboot tools unpack as the image's root file system.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace boxdeck {

// Packs the tree under `dir` (regular files, directories, symbolic links; names sorted,
// entries "./..."; owner root, modes and times as found). Device files, sockets and pipes
// are refused: a receiver without the rights to make them could not unpack them. 0, or
// -1 with the reason in *whyNot.
int PackRootFileSystem(const std::filesystem::path& dir, std::vector<std::uint8_t>& archive,
                       std::string* whyNot = nullptr);

}  // namespace boxdeck
