/*
 * Checks the root-password helpers on a throwaway root whose etc/shadow holds a root entry with an
 * empty hash and a locked bin entry: the empty hash accepts the empty password, and setting a
 * password rewrites only root's line.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/credentials.h"

namespace fs = std::filesystem;

TEST(Credentials, SetThenCheckKeepsOtherUsers)
{
    const fs::path root = fs::temp_directory_path() / ("boxsim-cred-" + std::to_string(::getpid()));
    fs::create_directories(root / "etc");
    std::ofstream(root / "etc/shadow") << "root::19000:0:99999:7:::\nbin:*:19000:0:99999:7:::\n";

    EXPECT_TRUE(boxsim::CheckRootPassword(root, "")) << "an empty hash means no password";
    ASSERT_TRUE(boxsim::SetRootPassword(root, "dreambox"));
    EXPECT_TRUE(boxsim::CheckRootPassword(root, "dreambox"));
    EXPECT_FALSE(boxsim::CheckRootPassword(root, "dreambox2"));
    EXPECT_FALSE(boxsim::CheckRootPassword(root, ""));

    std::ifstream shadow(root / "etc/shadow");
    std::string first, second;
    std::getline(shadow, first);
    std::getline(shadow, second);
    // rfind at position 0 tests that the line starts with "root:$6$".
    EXPECT_EQ(first.rfind("root:$6$", 0), 0u);
    EXPECT_EQ(second, "bin:*:19000:0:99999:7:::");
    fs::remove_all(root);
}
