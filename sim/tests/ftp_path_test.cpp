#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <variant>

#include <gtest/gtest.h>

#include "ftp/ftp_root.h"
#include "ftp_test_support.h"

namespace fs = std::filesystem;
using boxsim::ftp::CFtpRoot;
using boxsim::ftp::NormalisePath;
using boxsim::ftptest::CTempDir;
using boxsim::ftptest::ReadFile;
using boxsim::ftptest::WriteFile;

TEST(FtpPath, NormaliseFoldsDotsAndRefusesClimbingAboveRoot)
{
    struct Case {
        const char* cwd;
        const char* argument;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/", "/", "/"},
        {"/", "", "/"},
        {"/tmp", "", "/tmp"},
        {"/", "..", std::nullopt},
        {"/tmp", "..", "/"},
        {"/tmp", "../..", std::nullopt},
        {"/", "../../etc", std::nullopt},
        {"/", "/a/../../b", std::nullopt},
        {"/", "/a/../b", "/b"},
        {"/tmp", "AutoUpdate.img", "/tmp/AutoUpdate.img"},
        {"/tmp", "/var//log/./x", "/var/log/x"},
        {"/a/b", "../c", "/a/c"},
        {"/tmp", "a/..", "/tmp"},
        {"/", "name with spaces", "/name with spaces"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalisePath(c.cwd, c.argument), c.expected) << c.cwd << " + " << c.argument;
}

// A receiver root beside a secret outside it, with links of every kind a root holds.
class FtpRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        WriteFile(Outside() / "secret", "host secret");
        WriteFile(Root() / "bin/busybox", "busybox binary");
        WriteFile(Root() / "etc/passwd", "root:x:0:0:root:/:/bin/sh\n");
        WriteFile(Root() / "secret", "receiver file");
        fs::create_directories(Root() / "tmp");
        fs::create_symlink("/bin/busybox", Root() / "bin/sh");              // applet link
        fs::create_symlink(Outside() / "secret", Root() / "abs_out");        // host path
        fs::create_symlink("../../../../../../secret", Root() / "tmp/rel_out");
        fs::create_symlink(Outside(), Root() / "dir_out");                   // host directory
        std::string error;
        ASSERT_TRUE(m_root.Open(Root().string(), error)) << error;
    }
    fs::path Root() const { return m_dir.Path() / "root"; }
    fs::path Outside() const { return m_dir.Path() / "outside"; }

    // The file's text as the server would read it, or the negative errno.
    std::variant<std::string, int> Read(const std::string& path)
    {
        int result;
        boxsim::CUniqueFd fd = m_root.OpenFile(path, O_RDONLY, result);
        if (!fd.Valid())
            return result;
        char buffer[256];
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        return std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }

    CTempDir m_dir{"boxsim-ftproot"};
    CFtpRoot m_root;
};

TEST_F(FtpRootTest, LinksResolveAsIfTheRootWereSlash)
{
    struct Case {
        const char* path;
        std::variant<std::string, int> expected;
    };
    const Case cases[] = {
        {"/etc/passwd", std::string("root:x:0:0:root:/:/bin/sh\n")},
        {"/bin/sh", std::string("busybox binary")},        // absolute link, resolved inside
        {"/abs_out", -ENOENT},                             // host path means nothing inside
        {"/tmp/rel_out", std::string("receiver file")},    // ".." stops at the root
        {"/dir_out/secret", -ENOENT},
        {"/missing", -ENOENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.path), c.expected) << c.path;
}

TEST_F(FtpRootTest, WritesThroughLinksStayInside)
{
    int result;
    boxsim::CUniqueFd created = m_root.OpenFile("/abs_out", O_WRONLY | O_CREAT | O_TRUNC, result);
    EXPECT_FALSE(created.Valid()) << "the link's host path has no parent inside the root";
    EXPECT_EQ(ReadFile(Outside() / "secret"), "host secret");

    EXPECT_NE(m_root.Remove("/dir_out/secret"), 0);
    EXPECT_NE(m_root.MakeDirectory("/dir_out/new"), 0);
    EXPECT_TRUE(fs::exists(Outside() / "secret"));
    EXPECT_FALSE(fs::exists(Outside() / "new"));

    // removing a link removes the link, never what it points at
    EXPECT_EQ(m_root.Remove("/bin/sh"), 0);
    EXPECT_TRUE(fs::exists(Root() / "bin/busybox"));
    EXPECT_EQ(m_root.Remove("/"), -EBUSY);
}

TEST_F(FtpRootTest, DirectoryOperations)
{
    EXPECT_EQ(m_root.MakeDirectory("/tmp/new"), 0);
    EXPECT_EQ(m_root.MakeDirectory("/tmp/new"), -EEXIST);
    EXPECT_EQ(m_root.RemoveDirectory("/tmp/new"), 0);
    EXPECT_EQ(m_root.RemoveDirectory("/etc"), -ENOTEMPTY);
    EXPECT_EQ(m_root.Remove("/etc"), -EISDIR);

    std::vector<boxsim::ftp::SDirEntry> entries;
    ASSERT_EQ(m_root.ListDirectory("/bin", false, entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        if (entry.name == "sh") {
            EXPECT_EQ(entry.linkTarget, "/bin/busybox");
        }
    }

    struct stat info {};
    EXPECT_EQ(m_root.Stat("/", info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}
