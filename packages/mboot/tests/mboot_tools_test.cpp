// The multiboot tool set in the emulated receiver's real busybox shell: the package
// unpacked and installed as the desktop program does it, then each tool with good and
// bad input, asserting on its marker, its "#" lines and what it left on the receiver.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boxsim_fixture.h"

namespace fs = std::filesystem;
using boxsim::nettest::CBoxsim;
using boxsim::nettest::CRawTelnet;
using boxsim::nettest::Quote;
using boxsim::nettest::ReadFile;
using boxsim::nettest::ReceiverSetup;
using boxsim::nettest::RunCommand;
using boxsim::nettest::TempDir;

namespace {

constexpr char kDone[] = "### DON ###";
constexpr char kError[] = "### ERR ###";
constexpr char kNot[] = "### NOT ###";

// What a tool run ended with: the marker it printed, or none.
std::string MarkerOf(const std::string& output)
{
    for (const char* marker : {kDone, kError, kNot})
        if (output.find(marker) != std::string::npos)
            return marker;
    return "(no marker)";
}

// A receiver with the package uploaded as /tmp/install.tar and a shell logged in.
class MbootTools : public ::testing::Test {
protected:
    void Start(const std::string& faults = {})
    {
        ReceiverSetup setup;
        setup.address = "127.0.0.61";
        setup.faults = faults;
        m_boxsim = std::make_unique<CBoxsim>(setup);
        std::string error;
        ASSERT_TRUE(m_boxsim->Start(error)) << error;
        m_shell = std::make_unique<CRawTelnet>(setup.address);
        ASSERT_TRUE(m_shell->Connected());
        ASSERT_NE(m_shell->LogIn(setup.password).find("commands."), std::string::npos);
    }
    void TearDown() override
    {
        if (HasFailure() && m_boxsim)
            std::fprintf(stderr, "boxsim's log:\n%s\nevents:\n%s\n", m_boxsim->Log().c_str(),
                         ReadFile(Root() / ".boxsim/events").c_str());
    }

    // Types a command line and returns its output up to the end mark. The mark is
    // quoted apart in the line, so the shell's echo of the line never matches it.
    std::string Run(const std::string& line, int timeoutMs = 60000)
    {
        m_shell->Type(line + "; echo __E''ND__");
        const std::string output = m_shell->ReadUntil("__END__\r\n", timeoutMs);
        EXPECT_NE(output.find("__END__\r\n"), std::string::npos) << line << " did not end:\n" << output;
        return output;
    }
    // A tool's command line as the desk types it: from the root's bin directory.
    std::string Tool(const std::string& location, const std::string& tool)
    {
        return "cd " + location + "/mboot/bin;./" + tool;
    }
    // Uploads the package afresh (an install run removes it) and runs the installer.
    std::string Install(const std::string& argument = {})
    {
        fs::copy_file(BOXDECK_INSTALLMBOOT, Root() / "tmp/install.tar", fs::copy_options::overwrite_existing);
        return Run("cd /tmp;tar zxf install.tar;./install" +
                   (argument.empty() ? "" : " " + argument));
    }

    fs::path Root() const { return m_boxsim->Root(); }
    fs::path Hdd() const { return Root() / "hdd/mboot"; }
    // An update image whose payload is `tree` as root file system, staged for mboot.
    void Stage(const fs::path& tree, const std::string& extra = {}, const fs::path& root = {})
    {
        const fs::path image = m_work.Path() / "staged.img";
        const auto made = RunCommand(std::string(BOXDECK_MKIMAGE) + " --model dm7000 --rootfs " + Quote(tree) + " " +
                                     extra + " " + Quote(image));
        ASSERT_EQ(made.status, 0) << made.output;
        fs::copy_file(image, (root.empty() ? Hdd() : root) / "install/box_update.img",
                      fs::copy_options::overwrite_existing);
    }
    // A small root file system: an issue file and an init that notes it was started.
    fs::path Tree(const std::string& name)
    {
        const fs::path tree = m_work.Path() / name;
        fs::create_directories(tree / "etc");
        fs::create_directories(tree / "sbin");
        std::ofstream(tree / "etc/issue") << "image " << name << "\n";
        return tree;
    }
    std::vector<std::string> Images() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Hdd() / "images"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Nothing half-made: no staging left in install/ and no partial backup in tmp/.
    void ExpectNoLeftovers(const fs::path& mbootRoot)
    {
        for (const char* dir : {"install", "tmp"})
            for (const auto& entry : fs::directory_iterator(mbootRoot / dir))
                EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }

    TempDir m_work{"mboot-tools"};
    std::unique_ptr<CBoxsim> m_boxsim;
    std::unique_ptr<CRawTelnet> m_shell;
};

TEST_F(MbootTools, InstallOnEveryLocationThenListFlashActive)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string hdd = Install();
    EXPECT_EQ(MarkerOf(hdd), kDone) << hdd;
    EXPECT_NE(hdd.find("# MultiBoot installed in /hdd/mboot"), std::string::npos) << hdd;
    for (const char* path : {"bin/list_images", "bin/mboot", "bin/activeboot", "bin/backup_image", "bin/restore_image",
                             "bin/get_swap", "bin/setupSwap", "bin/removeSwap", "bin/startImage", "bin/bootmenu",
                             "bin/vorn_arial.fnt", "images", "install", "tmp"})
        EXPECT_TRUE(fs::exists(Hdd() / path)) << path;
    EXPECT_EQ(ReadFile(Hdd() / ".mboot.cfg"), "simages=FLASH\ntimeout=10\n");
    const std::string hook = ReadFile(Root() / "var/bin/extra_run");
    EXPECT_NE(hook.find("root=/hdd/mboot"), std::string::npos) << hook;
    EXPECT_TRUE((fs::status(Root() / "var/bin/extra_run").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(Root() / "tmp/mbootpkg")) << "the unpacked package is cleaned up";

    const std::string list = Run(Tool("/hdd", "list_images"));
    EXPECT_EQ(MarkerOf(list), kDone) << list;
    EXPECT_NE(list.find("\r\n<FLASH\r\n### DON ###"), std::string::npos) << list;

    // the USB stick, and the MMC card with the detection's remount first
    EXPECT_EQ(MarkerOf(Install("/mnt/usb")), kDone);
    EXPECT_NE(Run(Tool("/mnt/usb", "list_images")).find("<FLASH\r\n### DON ###"), std::string::npos);
    const std::string mmc = Install("/mmc");
    EXPECT_EQ(MarkerOf(mmc), kDone) << mmc;
    EXPECT_NE(ReadFile(Root() / "var/bin/extra_run").find("mount -t ext3"), std::string::npos)
        << "the hook mounts the card before it starts the menu";
    Run("umount /mmc;mount -t ext3 /dev/scsi/host0/bus0/target0/lun0/disc /mmc");
    const std::string mmcList = Run(Tool("/mmc", "list_images"));
    EXPECT_NE(mmcList.find("<FLASH\r\n### DON ###"), std::string::npos) << mmcList;
    EXPECT_TRUE(fs::exists(Root() / ".boxsim/mmccard/mboot/bin/bootmenu")) << "on the card, not on the root";

    // a card the receiver has not mounted is mounted by install
    Run("umount /mmc");
    EXPECT_EQ(MarkerOf(Install("/mmc")), kDone);
    EXPECT_NE(Run("mount").find(" on /mmc type ext3"), std::string::npos);

    // list_images where nothing is installed: the tool set's own refusal
    Run("mkdir -p /hdd/other/bin;cp /hdd/mboot/bin/list_images /hdd/mboot/bin/mboot-common.sh /hdd/other/bin");
    EXPECT_EQ(MarkerOf(Run("cd /hdd/other/bin;./list_images")), kNot);
    EXPECT_NE(Run(Tool("/hdd/nothing", "list_images")).find("can't cd to"), std::string::npos);
}

TEST_F(MbootTools, ImagesAddActivateBackUpRestoreAndStart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(MarkerOf(Install()), kDone);
    const std::string mboot = Tool("/hdd", "mboot");

    // adding: only a whole, checked root file system under a good name becomes an image
    const std::string none = Run(mboot + " one");
    EXPECT_EQ(MarkerOf(none), kError);
    EXPECT_NE(none.find("# no staged image"), std::string::npos) << none;
    ASSERT_NO_FATAL_FAILURE(Stage(Tree("one")));
    const std::string added = Run(mboot + " one");
    EXPECT_EQ(MarkerOf(added), kDone) << added;
    EXPECT_EQ(ReadFile(Hdd() / "images/one/etc/issue"), "image one\n");
    EXPECT_FALSE(fs::exists(Hdd() / "install/box_update.img")) << "the staged image is used up";

    const fs::path staged = Hdd() / "install/box_update.img";
    const struct {
        const char* name;
        std::function<void()> stage;
        const char* why;
    } refusals[] = {
        {"one", [&] { Stage(Tree("again")); }, "# image one already exists"},
        {"cut", [&] { Stage(Tree("cut")); fs::resize_file(staged, fs::file_size(staged) - 10); }, "is cut short"},
        {"crc", [&] { Stage(Tree("crc"), "--data-crc 0x12345678"); }, "damaged image"},
        {"raw",
         [&] {
             RunCommand(std::string(BOXDECK_MKIMAGE) + " --model dm7000 --size 5000 " + Quote(staged));
         },
         "holds no root file system"},
        {"short", [&] { std::ofstream(staged) << "no header"; }, "shorter than its 144-byte header"},
        {"../up", [&] { Stage(Tree("up")); }, "# bad image name"},
        {"a/b", [&] { Stage(Tree("ab")); }, "# bad image name"},
        {"FLASH", [&] { Stage(Tree("flash")); }, "# bad image name"},
        {"'a b'", [&] { Stage(Tree("ab")); }, "# bad image name"},
        {"'x;touch /hacked'", [&] { Stage(Tree("x")); }, "# bad image name"},
    };
    for (const auto& r : refusals) {
        r.stage();
        const std::string out = Run(mboot + " " + r.name);
        EXPECT_EQ(MarkerOf(out), kError) << r.name << ":\n" << out;
        EXPECT_NE(out.find(r.why), std::string::npos) << r.name << ":\n" << out;
        EXPECT_EQ(Images(), std::vector<std::string>{"one"}) << r.name;
        ExpectNoLeftovers(Hdd());
    }
    EXPECT_FALSE(fs::exists(Root() / "hacked"));

    // activating: the next list names it first, the boot menu's file says so
    EXPECT_EQ(MarkerOf(Run(Tool("/hdd", "activeboot") + " one 10")), kDone);
    EXPECT_EQ(ReadFile(Hdd() / ".mboot.cfg"), "simages=one\ntimeout=10\n");
    EXPECT_NE(Run(Tool("/hdd", "list_images")).find("\r\n<one\r\n>one\r\n### DON ###"), std::string::npos);
    for (const char* bad : {"gone 10", "../one 10", "one ten", "one"}) {
        const std::string out = Run(Tool("/hdd", "activeboot") + " " + bad);
        EXPECT_EQ(MarkerOf(out), kError) << bad << ":\n" << out;
    }
    EXPECT_EQ(ReadFile(Hdd() / ".mboot.cfg"), "simages=one\ntimeout=10\n") << "refusals change nothing";

    // back up, then restore the same file under a new name
    const std::string backup = Run(Tool("/hdd", "backup_image") + " one");
    EXPECT_EQ(MarkerOf(backup), kDone) << backup;
    ASSERT_TRUE(fs::exists(Hdd() / "tmp/mBoot_one.backup"));
    EXPECT_EQ(MarkerOf(Run(Tool("/hdd", "backup_image") + " gone")), kError);
    fs::copy_file(Hdd() / "tmp/mBoot_one.backup", Hdd() / "tmp/mBoot_two.backup");
    const std::string restored = Run(Tool("/hdd", "restore_image") + " two");
    EXPECT_EQ(MarkerOf(restored), kDone) << restored;
    EXPECT_EQ(ReadFile(Hdd() / "images/two/etc/issue"), "image one\n");

    // what restore_image refuses leaves the images as they were
    const std::string good = ReadFile(Hdd() / "tmp/mBoot_one.backup");
    const fs::path foreignTar = m_work.Path() / "foreign.tar.gz";
    RunCommand("tar czf " + Quote(foreignTar) + " -C " + Quote(Tree("foreign")) + " .");
    const struct {
        const char* name;
        std::string content;
        const char* why;
    } foreign[] = {
        {"upd", ReadFile(staged.parent_path().parent_path() / "bin/list_images"), "not a multiboot image backup"},
        {"tgz", ReadFile(foreignTar), "not a multiboot image backup"},
        {"cut", good.substr(0, good.size() - 7), "is damaged"},
        {"flip", good.substr(0, good.size() - 30) + std::string(1, static_cast<char>(good[good.size() - 30] ^ 1)) +
                     good.substr(good.size() - 29),
         "is damaged"},
        {"two", good, "already exists"},
    };
    for (const auto& f : foreign) {
        std::ofstream(Hdd() / ("tmp/mBoot_" + std::string(f.name) + ".backup"), std::ios::binary) << f.content;
        const std::string out = Run(Tool("/hdd", "restore_image") + " " + f.name);
        EXPECT_EQ(MarkerOf(out), kError) << f.name << ":\n" << out;
        EXPECT_NE(out.find(f.why), std::string::npos) << f.name << ":\n" << out;
        EXPECT_EQ(Images(), (std::vector<std::string>{"one", "two"})) << f.name;
        ExpectNoLeftovers(Hdd());
    }
    EXPECT_EQ(MarkerOf(Run(Tool("/hdd", "restore_image") + " nofile")), kError);

    // starting: FLASH boots on; an image runs its own init inside it
    EXPECT_EQ(MarkerOf(Run(Tool("/hdd", "startImage") + " FLASH")), kDone);
    EXPECT_EQ(MarkerOf(Run(Tool("/hdd", "startImage") + " gone")), kError);
    EXPECT_NE(Run(Tool("/hdd", "startImage") + " one").find("neither /sbin/init"), std::string::npos);
    const fs::path boot = Hdd() / "images/boot";
    fs::create_directories(boot / "bin");
    fs::create_directories(boot / "sbin");
    fs::copy_file(Root() / "bin/busybox", boot / "bin/busybox");
    fs::create_symlink("busybox", boot / "bin/sh");
    std::ofstream(boot / "sbin/init") << "#!/bin/sh\n/bin/busybox echo image boot up > /started\n";
    fs::permissions(boot / "sbin/init", fs::perms::owner_all);
    const std::string started = Run(Tool("/hdd", "startImage") + " boot");
    EXPECT_NE(started.find("# starting image boot (/sbin/init)"), std::string::npos) << started;
    EXPECT_EQ(ReadFile(boot / "started"), "image boot up\n") << "the image's init ran with the image as /";

    // installing again renews the tools and keeps images, backups and the active choice
    fs::remove(Hdd() / "bin/get_swap");
    EXPECT_EQ(MarkerOf(Install()), kDone);
    EXPECT_TRUE(fs::exists(Hdd() / "bin/get_swap"));
    EXPECT_EQ(Images(), (std::vector<std::string>{"boot", "one", "two"}));
    EXPECT_TRUE(fs::exists(Hdd() / "tmp/mBoot_one.backup"));
    EXPECT_EQ(ReadFile(Hdd() / ".mboot.cfg"), "simages=one\ntimeout=10\n");
}

TEST_F(MbootTools, SwapFilesAreMadeReportedAndRemoved)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(MarkerOf(Install()), kDone);
    const std::string before = Run(Tool("/hdd", "get_swap"));
    EXPECT_EQ(MarkerOf(before), kDone) << before;
    EXPECT_NE(before.find("Filename\t"), std::string::npos) << "the kernel's table, tabs and all:\n" << before;
    EXPECT_EQ(before.find("/hdd/swapfile"), std::string::npos) << before;

    const std::string made = Run(Tool("/hdd", "setupSwap") + " /hdd 8");
    EXPECT_EQ(MarkerOf(made), kDone) << made;
    EXPECT_EQ(fs::file_size(Root() / "hdd/swapfile"), 8u << 20);
    const std::string report = Run(Tool("/hdd", "get_swap"));
    EXPECT_NE(report.find("/hdd/swapfile"), std::string::npos) << report;
    EXPECT_NE(report.find("# swap file /hdd/swapfile: 8 MB, in use"), std::string::npos) << report;
    EXPECT_EQ(report.find("not found"), std::string::npos) << "the desk reads that as a missing tool";
    EXPECT_NE(ReadFile(Root() / ".boxsim/events").find("swapon /hdd/swapfile\n"), std::string::npos);

    // made again at another size: the old one is switched off first
    EXPECT_EQ(MarkerOf(Run(Tool("/hdd", "setupSwap") + " /hdd 10")), kDone);
    EXPECT_EQ(fs::file_size(Root() / "hdd/swapfile"), 10u << 20);

    for (const char* bad : {"/hdd 0", "/hdd x", "/hdd 99999", "/hdd/../etc 8", "/nowhere 8", "/hdd"}) {
        const std::string out = Run(Tool("/hdd", "setupSwap") + " " + bad);
        EXPECT_EQ(MarkerOf(out), kError) << bad << ":\n" << out;
    }
    const std::string removed = Run(Tool("/hdd", "removeSwap") + " /hdd");
    EXPECT_EQ(MarkerOf(removed), kDone) << removed;
    EXPECT_FALSE(fs::exists(Root() / "hdd/swapfile"));
    EXPECT_EQ(Run(Tool("/hdd", "get_swap")).find("/hdd/swapfile"), std::string::npos);
    EXPECT_NE(ReadFile(Root() / ".boxsim/events").find("swapoff /hdd/swapfile\n"), std::string::npos);
    EXPECT_EQ(MarkerOf(Run(Tool("/hdd", "removeSwap") + " /hdd")), kDone) << "nothing to remove is no failure";
}

// A location that is missing or too small: a clear reason, and nothing half-made.
TEST_F(MbootTools, MissingOrFullStorageIsRefusedCleanly)
{
    ASSERT_NO_FATAL_FAILURE(Start("storage-missing usb\nstorage-missing mmc\nstorage-full hdd 64\n"));
    const std::string usb = Install("/mnt/usb");
    EXPECT_EQ(MarkerOf(usb), kError) << usb;
    EXPECT_NE(usb.find("# no storage at /mnt/usb"), std::string::npos) << usb;
    const std::string mmc = Install("/mmc");
    EXPECT_EQ(MarkerOf(mmc), kError) << mmc;
    EXPECT_NE(mmc.find("# no MMC card"), std::string::npos) << mmc;
    EXPECT_NE(Run("umount /mmc;mount -t ext3 /dev/scsi/host0/bus0/target0/lun0/disc /mmc;cd /mmc/mboot/bin")
                  .find("can't cd to"),
              std::string::npos);

    const std::string hdd = Install();
    EXPECT_EQ(MarkerOf(hdd), kError) << hdd;
    EXPECT_NE(hdd.find("# no space left on /hdd"), std::string::npos) << hdd;
    EXPECT_NE(Run("ls -A /hdd; echo listed").find("\r\nlisted"), std::string::npos) << "no half-made root";
    EXPECT_FALSE(fs::exists(Root() / "var/bin/extra_run"));
}

TEST_F(MbootTools, ADiskThatFillsUpLeavesNoHalfMadeImage)
{
    ASSERT_NO_FATAL_FAILURE(Start("storage-full hdd 2048\n"));
    const std::string installed = Install();
    ASSERT_EQ(MarkerOf(installed), kDone) << installed;
    // staged through the receiver's /tmp: the host does not see the small file system
    const fs::path small = m_work.Path() / "small.img";
    ASSERT_EQ(RunCommand(std::string(BOXDECK_MKIMAGE) + " --model dm7000 --rootfs " + Quote(Tree("small")) + " " +
                         Quote(small))
                  .status,
              0);
    fs::copy_file(small, Root() / "tmp/small.img");
    Run("cp /tmp/small.img /hdd/mboot/install/box_update.img");
    ASSERT_EQ(MarkerOf(Run(Tool("/hdd", "mboot") + " small")), kDone);
    // the image is small staged and large unpacked: 3 MiB of zeros
    const fs::path big = Tree("big");
    std::ofstream(big / "etc/zeros") << std::string(3 << 20, '\0');
    const fs::path image = Root() / "tmp/big.img";
    ASSERT_EQ(RunCommand(std::string(BOXDECK_MKIMAGE) + " --model dm7000 --rootfs " + Quote(big) + " " + Quote(image))
                  .status,
              0);
    Run("cp /tmp/big.img /hdd/mboot/install/box_update.img");
    const std::string out = Run(Tool("/hdd", "mboot") + " big");
    EXPECT_EQ(MarkerOf(out), kError) << out;
    EXPECT_NE(out.find("# no space left on the device: image big not added"), std::string::npos) << out;
    const std::string left = Run("ls -A /hdd/mboot/images /hdd/mboot/install");
    EXPECT_EQ(left.find("big"), std::string::npos) << left;
    EXPECT_EQ(left.find(".unpack"), std::string::npos) << left;

    const std::string swap = Run(Tool("/hdd", "setupSwap") + " /hdd 8");
    EXPECT_EQ(MarkerOf(swap), kError) << swap;
    EXPECT_NE(swap.find("# not enough space on /hdd"), std::string::npos) << swap;
    EXPECT_EQ(Run("ls -A /hdd").find("swapfile"), std::string::npos);

    // the disk filled to the last byte: a backup and a renewal of the tools are undone,
    // and what was there stays usable
    Run("dd if=/dev/zero of=/hdd/filler bs=1024 2>/dev/null");
    const std::string backup = Run(Tool("/hdd", "backup_image") + " small");
    EXPECT_EQ(MarkerOf(backup), kError) << backup;
    EXPECT_NE(backup.find("# no space left on the device: no backup of image small"), std::string::npos) << backup;
    const std::string tmp = Run("ls -A /hdd/mboot/tmp | wc -l");
    EXPECT_NE(tmp.find("\r\n0\r\n"), std::string::npos) << "no backup, whole or partial:\n" << tmp;
    const std::string again = Install();
    EXPECT_EQ(MarkerOf(again), kError) << again;
    EXPECT_NE(again.find("# no space left on /hdd"), std::string::npos) << again;
    const std::string list = Run(Tool("/hdd", "list_images"));
    EXPECT_NE(list.find("\r\n<FLASH\r\n>small\r\n### DON ###"), std::string::npos)
        << "old tools and images kept:\n" << list;
    EXPECT_EQ(Run("ls -A /hdd/mboot").find(".bin"), std::string::npos);
}

// A replacement that does not fit is refused before anything is touched: the old swap
// file stays in place and in use. Its own room counts as free, so a replacement that
// fits only once the old file is gone is made.
TEST_F(MbootTools, ASwapReplacementThatDoesNotFitKeepsTheOldOne)
{
    ASSERT_NO_FATAL_FAILURE(Start("storage-full hdd 20000\n"));
    ASSERT_EQ(MarkerOf(Install()), kDone);
    ASSERT_EQ(MarkerOf(Run(Tool("/hdd", "setupSwap") + " /hdd 8")), kDone);
    const std::string refused = Run(Tool("/hdd", "setupSwap") + " /hdd 32");
    EXPECT_EQ(MarkerOf(refused), kError) << refused;
    EXPECT_NE(refused.find("# not enough space on /hdd"), std::string::npos) << refused;
    const std::string listed = Run("ls -l /hdd/swapfile; cat /proc/swaps");
    EXPECT_NE(listed.find("-rw-------"), std::string::npos) << "swap files are root's alone:\n" << listed;
    EXPECT_NE(listed.find(" 8388608 "), std::string::npos) << listed;
    EXPECT_NE(listed.find("\n/hdd/swapfile "), std::string::npos) << "still in use:\n" << listed;
    const std::string events = ReadFile(Root() / ".boxsim/events");
    EXPECT_EQ(events.find("swapoff"), std::string::npos) << events;

    // 16 MB fits only in the room the old 8 MB leave: the old one goes, the new one is on
    const std::string replaced = Run(Tool("/hdd", "setupSwap") + " /hdd 16");
    EXPECT_EQ(MarkerOf(replaced), kDone) << replaced;
    EXPECT_NE(replaced.find("# replacing the swap file /hdd/swapfile"), std::string::npos) << replaced;
    const std::string after = Run("ls -l /hdd/swapfile; cat /proc/swaps; ls -A /hdd");
    EXPECT_NE(after.find(" 16777216 "), std::string::npos) << after;
    EXPECT_NE(after.find("\n/hdd/swapfile "), std::string::npos) << after;
    EXPECT_EQ(after.find(".swapfile.part"), std::string::npos) << after;
}

// What a tool made, and the staged image it was given, are gone after every refusal;
// the package's files leave the receiver's memory whatever the install's outcome.
TEST_F(MbootTools, NothingIsLeftBehindAfterARefusal)
{
    ASSERT_NO_FATAL_FAILURE(Start("storage-missing usb\n"));
    EXPECT_EQ(MarkerOf(Install("/mnt/usb")), kError);
    const std::string tmp = Run("ls -A /tmp");
    for (const char* left : {"mbootpkg", "install.tar", "install\r"})
        EXPECT_EQ(tmp.find(left), std::string::npos) << left << " left in /tmp:\n" << tmp;
    ASSERT_EQ(MarkerOf(Install()), kDone);
    EXPECT_EQ(Run("ls -A /tmp").find("install"), std::string::npos) << "a successful install cleans up too";

    const fs::path staged = Hdd() / "install/box_update.img";
    const std::string tooLong(21, 'n');
    const struct {
        std::string name;
        std::function<void()> stage;
    } refusals[] = {
        {"crc", [&] { Stage(Tree("crc"), "--data-crc 0x12345678"); }},
        {"cut", [&] { Stage(Tree("cut")); fs::resize_file(staged, fs::file_size(staged) - 10); }},
        {tooLong, [&] { Stage(Tree("long")); }},
    };
    for (const auto& r : refusals) {
        r.stage();
        const std::string out = Run(Tool("/hdd", "mboot") + " " + r.name);
        EXPECT_EQ(MarkerOf(out), kError) << r.name << ":\n" << out;
        EXPECT_FALSE(fs::exists(staged)) << r.name;
        ExpectNoLeftovers(Hdd());
    }
    EXPECT_NE(Run(Tool("/hdd", "mboot") + " " + tooLong).find("at most 20 characters"), std::string::npos);
    EXPECT_NE(Run(Tool("/hdd", "restore_image") + " " + tooLong).find("at most 20 characters"), std::string::npos);
}

// Only one root's boot menu starts at boot: the one the hook names. Each list tells what
// the next boot does from its root, and a removal leaves another root's hook alone.
TEST_F(MbootTools, TheBootHookAndTheListsAgree)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(MarkerOf(Install()), kDone);
    ASSERT_NO_FATAL_FAILURE(Stage(Tree("one")));
    ASSERT_EQ(MarkerOf(Run(Tool("/hdd", "mboot") + " one")), kDone);
    ASSERT_EQ(MarkerOf(Run(Tool("/hdd", "activeboot") + " one 10")), kDone);
    EXPECT_NE(Run(Tool("/hdd", "list_images")).find("\r\n<one\r\n"), std::string::npos);

    ASSERT_EQ(MarkerOf(Install("/mmc")), kDone);
    EXPECT_NE(ReadFile(Root() / "var/bin/extra_run").find("root=/mmc/mboot\n"), std::string::npos);
    const std::string hdd = Run(Tool("/hdd", "list_images"));
    EXPECT_NE(hdd.find("# the boot hook starts the boot menu of /mmc/mboot, not this one"), std::string::npos) << hdd;
    EXPECT_NE(hdd.find("\r\n<FLASH\r\n>one\r\n"), std::string::npos) << hdd;
    EXPECT_EQ(ReadFile(Hdd() / ".mboot.cfg"), "simages=one\ntimeout=10\n") << "the choice is kept for later";

    // the removal's line as the desk types it, for the stick that has no multiboot
    Run("grep -qx root=/mnt/usb/mboot /var/bin/extra_run && rm /var/bin/extra_run;rm -rf /mnt/usb/mboot");
    EXPECT_TRUE(fs::exists(Root() / "var/bin/extra_run")) << "the card's hook stays";

    // activating on the hard disk takes the boot back there
    ASSERT_EQ(MarkerOf(Run(Tool("/hdd", "activeboot") + " one 10")), kDone);
    EXPECT_NE(ReadFile(Root() / "var/bin/extra_run").find("root=/hdd/mboot\n"), std::string::npos);
    EXPECT_NE(Run(Tool("/hdd", "list_images")).find("\r\n<one\r\n"), std::string::npos);
    const std::string mmc = Run(Tool("/mmc", "list_images"));
    EXPECT_NE(mmc.find("\r\n<FLASH\r\n"), std::string::npos) << mmc;

    Run("grep -qx root=/hdd/mboot /var/bin/extra_run && rm /var/bin/extra_run;rm -rf /hdd/mboot");
    EXPECT_FALSE(fs::exists(Root() / "var/bin/extra_run")) << "the hook of the removed root goes with it";
    EXPECT_NE(Run(Tool("/mmc", "list_images")).find("# no boot hook: the receiver boots the flash image"),
              std::string::npos);
}

// The boot menu built here reads the configuration activeboot writes: it starts on the
// activated image and hands it to startImage.
TEST_F(MbootTools, TheBootMenuStartsWhatActivebootChose)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(MarkerOf(Install()), kDone);
    for (const char* name : {"alpha", "beta"}) {
        ASSERT_NO_FATAL_FAILURE(Stage(Tree(name)));
        ASSERT_EQ(MarkerOf(Run(Tool("/hdd", "mboot") + " " + name)), kDone);
    }
    for (const std::string chosen : {"beta", "alpha", "FLASH"}) {
        ASSERT_EQ(MarkerOf(Run(Tool("/hdd", "activeboot") + " " + chosen + " 10")), kDone);
        const fs::path keys = m_work.Path() / "rcu", panel = m_work.Path() / "fp", script = m_work.Path() / "ib.sh";
        fs::remove(keys);
        fs::remove(panel);
        fs::remove(script);
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(panel.c_str(), 0600), 0);
        const int rcu = open(keys.c_str(), O_RDWR), fp = open(panel.c_str(), O_RDWR);
        const unsigned char ok[2] = {0x00, 0x25};  // the remote's OK, at once: no key moved the cursor
        ASSERT_EQ(write(rcu, ok, 2), 2);
        const std::string command = "BOOTMENU_SIM_RCU=" + Quote(keys) + " BOOTMENU_SIM_FP=" + Quote(panel) +
                                    " BOOTMENU_SIM_SCRIPT=" + Quote(script) + " BOOTMENU_SIM_FONT=" +
                                    Quote(Hdd() / "bin/vorn_arial.fnt") + " timeout 20 " + BOOTMENU_SIM_BINARY + " " +
                                    Quote(Hdd());
        const auto menu = RunCommand(command);
        close(rcu);
        close(fp);
        EXPECT_EQ(menu.status, 1) << menu.output;
        EXPECT_NE(menu.output.find(">>> select folder : " + chosen + " \n"), std::string::npos) << menu.output;
        EXPECT_EQ(ReadFile(script), "#!/bin/sh\ncd " + Hdd().string() + "/bin\n./startImage " + chosen + "\n");
        EXPECT_EQ(ReadFile(Hdd() / ".mboot.cfg"), "simages=" + chosen + "\ntimeout=10\n");
        const std::string listed = Run(Tool("/hdd", "list_images"));
        EXPECT_NE(listed.find("\r\n<" + chosen + "\r\n"), std::string::npos) << listed;
    }

    // The boot hook runs the menu from its bin with the root and, when the menu ended with
    // 1, the script it left. A stand-in menu (the receiver here has no framebuffer) hands
    // over to an image whose init notes that it ran.
    const fs::path boot = Hdd() / "images/alpha";
    fs::create_directories(boot / "bin");
    fs::create_directories(boot / "sbin");
    fs::copy_file(Root() / "bin/busybox", boot / "bin/busybox");
    fs::create_symlink("busybox", boot / "bin/sh");
    std::ofstream(boot / "sbin/init") << "#!/bin/sh\n/bin/busybox echo alpha up > /started\n";
    fs::permissions(boot / "sbin/init", fs::perms::owner_all);
    std::ofstream(Hdd() / "bin/bootmenu") << "#!/bin/sh\n[ \"$(pwd)\" = \"$1/bin\" ] || exit 0\n"
                                             "printf '#!/bin/sh\\ncd %s/bin\\n./startImage alpha\\n' \"$1\" > /tmp/ib.sh\n"
                                             "exit 1\n";
    const std::string hook = Run("/var/bin/extra_run");
    EXPECT_NE(hook.find("# starting image alpha (/sbin/init)"), std::string::npos) << hook;
    EXPECT_EQ(ReadFile(boot / "started"), "alpha up\n");
}

}  // namespace
