// The backup files' names on the PC and the check of a channel archive before it is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "backup/backup_flows.h"

using namespace boxdeck;
namespace fs = std::filesystem;

namespace {

TEST(BackupNames, OneSlashBetweenFolderAndNameAndTheModelInFront)
{
    EXPECT_EQ(ChannelArchiveName("/home/op/backup", 20480), "/home/op/backup/channel_20480.tar");
    EXPECT_EQ(ChannelArchiveName("/home/op/backup/", 20480), "/home/op/backup/channel_20480.tar");
    EXPECT_EQ(ChannelArchiveName("/", 0), "/channel_0.tar");
    EXPECT_EQ(FlashBackupName(FlashBackupOption::Update, "/b", "PRA410"), "/b/PRA410_update.img");
    EXPECT_EQ(FlashBackupName(FlashBackupOption::Var, "/b", "PRA400"), "/b/PRA400_var.tar.gz");
    EXPECT_EQ(FlashBackupName(FlashBackupOption::All, "/", "PRA400"), "/PRA400.all");
    EXPECT_EQ(FlashDumpFile(FlashBackupOption::Update), "/tmp/flashdmp.img");
    EXPECT_EQ(FlashDumpFile(FlashBackupOption::Var), "/tmp/flashvar.tar.gz");
    EXPECT_EQ(FlashDumpFile(FlashBackupOption::All), "/tmp/flashall.dmp");
}

class TarCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("backup-tar-" + std::to_string(::getpid()));
        fs::create_directories(dir / "var");
        std::ofstream(dir / "var/services") << std::string(1500, 's');
        std::ofstream(dir / "var/bouquets.tv") << "#NAME Bouquets\n";
        const std::string made = "cd '" + dir.string() + "' && tar cf whole.tar var 2>/dev/null";
        ASSERT_EQ(std::system(made.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The first `size` bytes of the whole archive, or the whole one with one byte changed.
    fs::path Variant(const std::string& name, std::size_t size, long flipAt = -1)
    {
        std::ifstream in(dir / "whole.tar", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bytes.resize(std::min(bytes.size(), size));
        if (flipAt >= 0)
            bytes[static_cast<std::size_t>(flipAt)] ^= 0x20;
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    fs::path dir;
};

TEST_F(TarCheck, AWholeArchivePassesAndEveryDamageIsNamed)
{
    std::string why;
    EXPECT_EQ(CheckTarArchive((dir / "whole.tar").string(), why), 0) << why;
    const std::uintmax_t whole = fs::file_size(dir / "whole.tar");
    std::ofstream(dir / "zeros.tar", std::ios::binary) << std::string(1024, '\0');
    std::ofstream(dir / "text.tar") << "services, honest\n";
    struct Case {
        fs::path file;
        const char* why;
    };
    const Case cases[] = {
        {Variant("empty.tar", 0), "it is not a tar archive"},
        {dir / "text.tar", "it is not a tar archive"},
        {Variant("bad-first-header.tar", whole, 3), "it is not a tar archive"},
        {Variant("cut-in-header.tar", 700), "the tar archive is cut short"},
        {Variant("cut-in-data.tar", 1200), "the tar archive is cut short"},
        {dir / "zeros.tar", "the tar archive is empty"},
    };
    for (const Case& c : cases) {
        why.clear();
        EXPECT_EQ(CheckTarArchive(c.file.string(), why), -1) << c.file;
        EXPECT_EQ(why, c.why) << c.file;
    }
    EXPECT_EQ(CheckTarArchive((dir / "missing.tar").string(), why), -1);
    EXPECT_EQ(why, "it cannot be read");
}

}  // namespace
