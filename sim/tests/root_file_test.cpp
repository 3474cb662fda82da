// boxsim reads and writes a few files of the receiver's root from outside. The receiver's
// root shell can replace any of them with a link or a fifo; neither may lead boxsim to the
// host's files or hang it.
#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/credentials.h"
#include "common/model_file.h"
#include "common/root_file.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// <temp>/root is the receiver's root; <temp>/host stands for the host's own files.
class RootFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_temp = fs::temp_directory_path() / ("boxsim-rootfile-" + std::to_string(getpid()));
        fs::remove_all(m_temp);
        fs::create_directories(Root() + "/etc");
        fs::create_directories(Root() + "/.boxsim");
        fs::create_directories(m_temp / "host");
    }
    void TearDown() override { fs::remove_all(m_temp); }

    std::string Root() const { return (m_temp / "root").string(); }
    fs::path Host(const std::string& name) const { return m_temp / "host" / name; }

    // A host file with `text`, and a link at <root>/<inside> to it: absolute or by "..".
    void LinkToHost(const std::string& inside, const std::string& name, const std::string& text, bool absolute)
    {
        std::ofstream(Host(name)) << text;
        const fs::path target = absolute ? Host(name) : fs::path("../../../../../../..") / Host(name).relative_path();
        fs::create_symlink(target, Root() + inside);
    }

    fs::path m_temp;
};

}  // namespace

TEST_F(RootFile, ReadsAndRewritesInPlace)
{
    const std::string path = Root() + "/.boxsim/dbox";
    std::ofstream(path) << "Vendor: boxsim\nModel: 1\nextra\n";
    struct stat before {};
    stat(path.c_str(), &before);

    ASSERT_TRUE(boxsim::WriteModelNumber(Root(), 3));
    EXPECT_EQ(Slurp(path), "Vendor: boxsim\nModel: 3\nextra\n");
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a bind mount shows this inode";

    EXPECT_EQ(boxsim::ReadRootFile(Root(), "/etc/none"), std::nullopt);
    ASSERT_TRUE(boxsim::WriteRootFile(Root(), "/etc/new", "text\n", 0600));
    EXPECT_EQ(boxsim::ReadRootFile(Root(), "/etc/new"), "text\n");
    EXPECT_EQ(fs::status(Root() + "/etc/new").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RootFile, LinksPlantedInTheRootNeverReachTheHost)
{
    const std::string hostShadow = "root:" + std::string(crypt("hostsecret", "$6$saltsalt")) + ":19000:0:99999:7:::\n";
    for (const bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "absolute link" : "link by ..");
        fs::remove(Root() + "/etc/shadow");
        fs::remove(Root() + "/.boxsim/dbox");
        LinkToHost("/etc/shadow", "shadow", hostShadow, absolute);
        LinkToHost("/.boxsim/dbox", "passwd", "root:x:0:0:root:/root:/bin/bash\n", absolute);

        EXPECT_FALSE(boxsim::CheckRootPassword(Root(), "hostsecret")) << "the host's hash is not the receiver's";
        boxsim::SetRootPassword(Root(), "dreambox");
        boxsim::WriteModelNumber(Root(), 3);
        EXPECT_EQ(Slurp(Host("shadow")), hostShadow);
        EXPECT_EQ(Slurp(Host("passwd")), "root:x:0:0:root:/root:/bin/bash\n");
    }
}

TEST_F(RootFile, AFifoInTheRootDoesNotHangALogin)
{
    ASSERT_EQ(mkfifo((Root() + "/etc/shadow").c_str(), 0600), 0);
    EXPECT_FALSE(boxsim::CheckRootPassword(Root(), "dreambox"));
    EXPECT_FALSE(boxsim::SetRootPassword(Root(), "dreambox")) << "no reader: nothing written, nothing hung";
}
