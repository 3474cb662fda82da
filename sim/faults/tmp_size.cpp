/*
 * Checks the tmp-size argument and mounts a tmpfs of that size on <root>/tmp through the shared
 * MountSmallFileSystem. It uses mode 1777, so anyone may write there but only an owner may delete
 * their own files.
 */
#include "faults/tmp_size.h"

#include <charconv>
#include <filesystem>

#include "faults/storage.h"

namespace boxsim {
namespace {

constexpr std::uint64_t kSmallestKib = 4;             // tmpfs takes 0 as no limit at all
constexpr std::uint64_t kLargestKib = 1024 * 1024;

}  // namespace

std::string ParseTmpSize(std::string_view argument, std::uint64_t& kib)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
    // The argument must be a whole number from 4 to 1048576 KiB: "8k", "-8" or an empty argument
    // all fail.
    if (argument.empty() || ec != std::errc{} || end != argument.data() + argument.size() || value < kSmallestKib ||
        value > kLargestKib)
        return "tmp-size needs a size of " + std::to_string(kSmallestKib) + " to " + std::to_string(kLargestKib) +
               " KiB, got '" + std::string(argument) + "'";
    kib = value;
    return {};
}

bool ApplyTmpSize(const std::string& root, std::uint64_t kib, std::string& error)
{
    return MountSmallFileSystem(std::filesystem::path(root) / "tmp", kib, "1777", error);
}

}  // namespace boxsim
