// The backup files' names on the PC and the checks of the archives before they are sent
// or kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "backup/archive_check.h"
#include "backup/backup_flows.h"

using namespace boxdeck;
namespace fs = std::filesystem;

namespace {

// The folder may end with a slash or not and still yields exactly one slash before the name, so
// "/home/op/backup/" and "/home/op/backup" both give ".../backup/channel_20480.tar" and "/" gives
// "/channel_0.tar". The flash names put the model before the part's suffix, while the dump files
// in /tmp depend on the option alone.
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
        // The process id in the folder name keeps test processes that run at once apart, and
        // TearDown removes the whole folder after each test.
        dir = fs::temp_directory_path() / ("backup-tar-" + std::to_string(::getpid()));
        fs::create_directories(dir / "var");
        // 1500 bytes fill three 512-byte tar data blocks, so the archive holds the "var/" header
        // at 0, the services header at 512 and its data from 1024 to 2559, then the bouquets
        // header.
        std::ofstream(dir / "var/services") << std::string(1500, 's');
        std::ofstream(dir / "var/bouquets.tv") << "#NAME Bouquets\n";
        // The system tar builds the reference archive; the path is quoted so a temp folder with
        // spaces still works.
        const std::string made = "cd '" + dir.string() + "' && tar cf whole.tar var 2>/dev/null";
        ASSERT_EQ(std::system(made.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The first `size` bytes of the whole archive, or the whole one with one byte changed.
    fs::path Variant(const std::string& name, std::size_t size, long flipAt = -1)
    {
        std::ifstream in(dir / "whole.tar", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The size is capped at the file's length, so passing the whole length keeps every byte
        // and only the flip changes.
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
    // Two zero blocks form a tar end marker with no member before it, so the check reads them as
    // an empty archive rather than as a foreign file.
    std::ofstream(dir / "zeros.tar", std::ios::binary) << std::string(1024, '\0');
    std::ofstream(dir / "text.tar") << "services, honest\n";
    struct Case {
        fs::path file;
        const char* why;
    };
    // Byte 3 lies inside the first header. A cut at 700 ends inside the services header (512 to
    // 1023), and a cut at 1200 ends inside its data (1024 to 2559).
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
    // A file that does not exist gets its own reason, separate from the damaged ones.
    EXPECT_EQ(CheckTarArchive((dir / "missing.tar").string(), why), -1);
    EXPECT_EQ(why, "it cannot be read");
}

TEST_F(TarCheck, AChannelArchiveMustHoldAChannelFile)
{
    std::vector<std::string> members;
    std::string why;
    ASSERT_EQ(CheckTarArchive((dir / "whole.tar").string(), why, &members), 0) << why;
    EXPECT_EQ(members, (std::vector<std::string>{"var/", "var/services", "var/bouquets.tv"}));
    // The members sit directly under var/, not under the GUI's configuration folder, so the list
    // holds no channel file.
    EXPECT_EQ(CheckChannelMembers(members, why), -1) << "not under the GUI's configuration";
    EXPECT_EQ(why, "it holds no channel file");
    // A channel file placed directly in var/tuxbox/config/enigma is enough; a directory entry
    // listed beside it does not matter.
    for (const char* name : {"var/tuxbox/config/enigma/services", "var/tuxbox/config/enigma/userbouquet.tv"})
        EXPECT_EQ(CheckChannelMembers({"var/tuxbox/", name}, why), 0) << name;
    // The same services name one folder deeper is refused, so only files directly in that folder
    // count.
    EXPECT_EQ(CheckChannelMembers({"var/tuxbox/config/enigma/sub/services"}, why), -1);
}

// A var archive as the dump tool makes it, and what a broken or foreign one looks like.
TEST_F(TarCheck, AVarArchiveIsWholeGzipAndStaysUnderVar)
{
    // The etc folder beside var supplies the members a foreign archive may carry.
    fs::create_directories(dir / "etc");
    std::ofstream(dir / "etc/passwd") << "root::0:0::/:/bin/sh\n";
    // Forty files of 2000 or more bytes each give a compressed stream long enough that cutting it
    // in half leaves a truncated body rather than a bare header.
    for (int i = 0; i < 40; ++i)
        std::ofstream(dir / ("var/file" + std::to_string(i))) << std::string(2000 + i, static_cast<char>('a' + i % 26));
    // These make four archives: one of var alone; one of var and etc; one whose etc member
    // --transform renames to "var/../etc/passwd", which starts with var/ yet climbs out of it; and
    // a gzip of zero blocks only.
    const std::string made = "cd '" + dir.string() + "' && tar czf var.tar.gz var && tar czf etc.tar.gz var etc && "
                             "tar czf dotdot.tar.gz --transform 's,^etc,var/../etc,' var/services etc/passwd && "
                             "gzip -c zeros.tar > empty.tar.gz";
    // zeros.tar must exist before the shell command at the next line gzips it, so this write comes
    // first.
    std::ofstream(dir / "zeros.tar", std::ios::binary) << std::string(10240, '\0');
    ASSERT_EQ(std::system(made.c_str()), 0);
    std::ifstream in(dir / "var.tar.gz", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return name;
    };
    std::string badCrc = whole;
    // A gzip stream ends with a four-byte CRC-32 and then a four-byte length, so size - 6 is the
    // CRC's third byte. The stream stays complete, but its check value no longer matches.
    badCrc[badCrc.size() - 6] ^= 0x01;   // the trailer's CRC-32
    std::string why;
    EXPECT_EQ(CheckVarArchive((dir / "var.tar.gz").string(), 0, why), 0) << why;
    // The offset 300 skips the 300 'i' bytes put in front, so the check starts at the gzip data,
    // as for the var part of a combined file.
    EXPECT_EQ(CheckVarArchive((dir / write("behind.all", std::string(300, 'i') + whole)).string(), 300, why), 0)
        << "the var part of a combined file: " << why;

    struct Case {
        std::string file;
        const char* why;
    };
    // Dropping only the last four bytes loses the length field and still counts as cut short. The
    // combined file read from offset 0 starts with 'i' bytes and so is not gzip.
    const Case cases[] = {
        {write("cut.tar.gz", whole.substr(0, whole.size() / 2)), "the gzip stream is cut short"},
        {write("no-trailer.tar.gz", whole.substr(0, whole.size() - 4)), "the gzip stream is cut short"},
        {write("bad-crc.tar.gz", badCrc), "the gzip data is damaged"},
        {"whole.tar", "it is not gzip-compressed"},
        {write("nothing.tar.gz", ""), "it is not gzip-compressed"},
        {"behind.all", "it is not gzip-compressed"},   // a combined file given whole
        {"etc.tar.gz", "the member \"etc/\" is not under var/"},
        {"dotdot.tar.gz", "the member \"var/../etc/passwd\" is not under var/"},
        {"empty.tar.gz", "the tar archive is empty"},
    };
    for (const Case& c : cases) {
        why.clear();
        // Every case is read from offset 0.
        EXPECT_EQ(CheckVarArchive((dir / c.file).string(), 0, why), -1) << c.file;
        EXPECT_EQ(why, c.why) << c.file;
    }
}

}  // namespace
