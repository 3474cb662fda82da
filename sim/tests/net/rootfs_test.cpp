// The receiver's root file system and its tool stubs, run with chroot. The real halt,
// reboot and power-off are never run: names are resolved with "command -v" only, and the
// halt and reboot stubs are started by full path after checking the file is a stub.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/credentials.h"
#include "net_test_util.h"

namespace fs = std::filesystem;
using namespace boxsim::nettest;

namespace {

// Path of the root builder script; every build runs it with the root directory as its first
// argument.
const std::string kMakeRootfs = std::string(BOXSIM_SOURCE_DIR) + "/rootfs/make-rootfs.sh";
// Device path of the MMC card inside the root; the layout test expects a regular file there, and
// the card tests hand it to the mkfs and mount stubs.
const std::string kCardDevice = "/dev/scsi/host0/bus0/target0/lun0/disc";

// Gives each test a fresh temporary directory whose "root" subdirectory the builder fills;
// commands then run inside it through chroot, and the TempDir member removes everything when the
// test ends.
class RootFs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TempDir leaves its path empty when mkdtemp fails, so an empty path means there is
        // nowhere to build.
        ASSERT_FALSE(m_temp.Path().empty());
        ASSERT_EQ(geteuid(), 0u) << "chroot needs root";
    }

    // Builds the root; the options go to make-rootfs.sh as they stand.
    void Make(const std::string& options = "")
    {
        // The options are appended unquoted, so the shell splits them: "--hostname rx7" reaches
        // the script as two arguments, and the default empty string adds none.
        const CommandResult made = RunCommand(kMakeRootfs + " " + Root().string() + " " + options);
        ASSERT_EQ(made.status, 0) << made.output;
    }

    fs::path Root() const { return m_temp.Path() / "root"; }

    // Quote keeps the whole script one argument to -c, so its semicolons, pipes and redirections
    // are run by the root's /bin/sh, not the host's shell.
    CommandResult InRoot(const std::string& script) const
    {
        return RunCommand("chroot " + Root().string() + " /bin/sh -c " + Quote(script));
    }

    // The stubs write one event per line, so the last element is the newest event.
    std::vector<std::string> Events() const { return Lines(ReadFile(Root() / ".boxsim/events")); }
    std::string Display() const { return ReadFile(Root() / ".boxsim/display"); }

private:
    TempDir m_temp{"boxsim-rootfs"};
};

TEST_F(RootFs, LaysOutWhatTheReceiverOffers)
{
    Make("--hostname rx7");
    struct Entry {
        const char* path;
        fs::file_type type;
    };
    // symlink_status does not follow links, so a link where a file or directory is expected fails
    // the type check.
    const Entry entries[] = {
        {"bin/busybox", fs::file_type::regular},
        {"bin/flashtools.bin", fs::file_type::regular},
        {"etc/vorn_arial.fnt", fs::file_type::regular},
        {"etc/init.d/rcS", fs::file_type::regular},
        {"var/tuxbox/config/enigma/services", fs::file_type::regular},
        {"var/tuxbox/config/enigma/bouquets.tv", fs::file_type::regular},
        {"var/tuxbox/config/enigma/userbouquet.favourites.tv", fs::file_type::regular},
        {"var/etc", fs::file_type::directory},
        {"hdd", fs::file_type::directory},
        {"mnt/usb", fs::file_type::directory},
        {"proc", fs::file_type::directory},
        {"dev/null", fs::file_type::character},
        {"dev/mtdblock/0", fs::file_type::regular},
        {"dev/mtdblock/3", fs::file_type::regular},
        {"dev/scsi/host0/bus0/target0/lun0/disc", fs::file_type::regular},
        {".boxsim/dbox", fs::file_type::regular},
        {".boxsim/events", fs::file_type::regular},
        {".boxsim/display", fs::file_type::regular},
    };
    for (const Entry& entry : entries)
        EXPECT_EQ(fs::symlink_status(Root() / entry.path).type(), entry.type) << entry.path;

    struct stat info {};
    ASSERT_EQ(stat((Root() / "tmp").c_str(), &info), 0);
    // Mode 01777: anyone may write, and the sticky bit keeps users from removing each other's
    // files.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    ASSERT_EQ(stat((Root() / "dev/null").c_str(), &info), 0);
    // Major 1, minor 3 are the Linux null device numbers, so writes to /dev/null inside the chroot
    // are discarded.
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_EQ(info.st_mode & 0777, 0666u);

    EXPECT_EQ(ReadFile(Root() / "etc/hostname"), "rx7\n");
    EXPECT_EQ(Lines(ReadFile(Root() / "etc/passwd")).at(0), "root:x:0:0:root:/:/bin/sh");

    // the channel backup packs exactly these globs, as the receiver's shell expands them
    const CommandResult channels =
        InRoot("cd /; ls /var/tuxbox/config/enigma/services* /var/tuxbox/config/enigma/*bouquet* | wc -l");
    // wc -l counts one line per path the globs match, so the number is how many files the backup
    // would pack.
    EXPECT_EQ(channels.output, "6\n");

    // the MMC card is mounted at boot, and the host sees the same files under <root>/mmc
    EXPECT_EQ(InRoot("mount | grep /mmc").status, 0);
    EXPECT_TRUE(fs::is_directory(Root() / "mmc/lost+found"));
}

TEST_F(RootFs, StubsAreTheOnlyCommandsOfTheirNames)
{
    Make();
    // Debian's busybox runs its applets ahead of PATH: only renaming them inside the
    // receiver's busybox lets a stub answer to a bare name.
    const std::vector<std::pair<std::string, std::string>> stubs = {
        {"halt", "/sbin/halt"},     {"reboot", "/sbin/reboot"}, {"poweroff", "/sbin/poweroff"},
        {"passwd", "/bin/passwd"},  {"mount", "/bin/mount"},    {"umount", "/bin/umount"},
        {"mkfs.ext3", "/sbin/mkfs.ext3"}, {"factoryreset", "/bin/factoryreset"},
        {"enigma", "/bin/enigma"},  {"detectmmc", "/bin/detectmmc"},
        {"swapon", "/sbin/swapon"}, {"swapoff", "/sbin/swapoff"},
    };
    const std::string applets = InRoot("busybox --list").output;
    for (const auto& [name, path] : stubs) {
        // command -v prints where the shell finds the name; it must be the stub's path, so an
        // applet or another file answering first fails here.
        EXPECT_EQ(InRoot("command -v " + name).output, path + "\n") << name;
        EXPECT_EQ(fs::symlink_status(Root() / path.substr(1)).type(), fs::file_type::regular) << path;
        // rfind with start position 0 can only match at the very beginning, so this checks that
        // the file starts with the shell interpreter line.
        EXPECT_EQ(ReadFile(Root() / path.substr(1)).rfind("#!/bin/sh\n", 0), 0u) << path;
        // The leading newline stops a name matching the tail of a longer applet, as "mount\n"
        // would inside "umount\n", and the one prepended to the list lets the first line match
        // too.
        EXPECT_EQ(("\n" + applets).find("\n" + name + "\n"), std::string::npos) << name << " is still an applet";
    }
    // These names must not resolve at all: command -v exits nonzero when nothing is found.
    for (const char* gone : {"init", "linuxrc"})
        EXPECT_NE(InRoot(std::string("command -v ") + gone).status, 0) << gone;
    // the renamed table still finds the applets around the renamed ones
    EXPECT_EQ(InRoot("busybox moun_ -h 2>&1 | grep -c 'Usage: moun_'; uname -s; pwd").output, "1\nLinux\n/\n");
}

TEST_F(RootFs, PowerStubsOnlyRecord)
{
    Make();
    // Each pair is a command line and the event its stub should record; /bin/reboot passes the
    // stub check below only if it resolves, through links, to a stub.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"/sbin/halt -d0", "halt -d0"},
        {"/sbin/reboot", "reboot"},
        {"/bin/reboot", "reboot"},
        {"/sbin/poweroff", "poweroff"},
    };
    for (const auto& [command, event] : calls) {
        // The executable is the text before the first space; with no space, find returns npos and
        // substr keeps the whole command.
        const std::string path = command.substr(0, command.find(' '));
        // The file is read after resolving links and must contain the stub's record call; ASSERT
        // ends the test at the first non-stub, so InRoot never runs a real halt or reboot.
        ASSERT_NE(ReadFile(fs::canonical(Root() / path.substr(1))).find("record \""), std::string::npos)
            << path << " is not a stub; not running it";
        EXPECT_EQ(InRoot(command).status, 0) << command;
        EXPECT_EQ(Events().back(), event);
    }
}

TEST_F(RootFs, ModelFileAndOwnerAsTheModelCheckReadsThem)
{
    Make("--model 42");
    // head and tail select the second line, "Model: 42", and cut -c 8- drops the seven characters
    // of "Model: ", leaving "42".
    EXPECT_EQ(InRoot("cat /.boxsim/dbox | head -n 2 | tail -n 1 | cut -c 8-").output, "42\n");
    const std::vector<std::string> fields = [&] {
        std::vector<std::string> out;
        // ls -l splits on whitespace into permissions, link count, owner, group and size, so the
        // owner is index 2 and the size index 4.
        std::istringstream line(InRoot("ls -l /etc/passwd").output);
        for (std::string field; line >> field;)
            out.push_back(field);
        return out;
    }();
    ASSERT_GE(fields.size(), 5u);
    EXPECT_EQ(fields[2], "root");
    // 26 bytes is the line "root:x:0:0:root:/:/bin/sh" plus its newline, so passwd must hold only
    // that line.
    EXPECT_EQ(fields[4], "26") << "size in the fifth field";
}

TEST_F(RootFs, BuilderSetsThePassword)
{
    Make("--password s3cret");
    EXPECT_TRUE(boxsim::CheckRootPassword(Root(), "s3cret"));
    EXPECT_FALSE(boxsim::CheckRootPassword(Root(), ""));
    // Building again over the same root replaces it, this time without a password.
    Make();
    EXPECT_TRUE(boxsim::CheckRootPassword(Root(), "")) << "no password: empty hash";
}

TEST_F(RootFs, PasswdChangesTheHashOnlyWhenBothAnswersAgree)
{
    Make("--password old");
    // printf supplies both answers on standard input, each ending in a newline.
    const CommandResult changed = InRoot("printf 'new1\\nnew1\\n' | passwd");
    EXPECT_EQ(changed.status, 0) << changed.output;
    EXPECT_NE(changed.output.find("Enter new password: "), std::string::npos);
    EXPECT_NE(changed.output.find("Re-enter new password: "), std::string::npos);
    // "Re-enter new password: " is 23 characters, so find plus 23 is the position right after the
    // prompt; a larger size means at least one more byte was printed.
    EXPECT_GT(changed.output.size(), changed.output.find("Re-enter new password: ") + 23)
        << "something must follow the second prompt: the client waits for it";
    EXPECT_TRUE(boxsim::CheckRootPassword(Root(), "new1"));
    EXPECT_FALSE(boxsim::CheckRootPassword(Root(), "old"));
    EXPECT_EQ(Events().back(), "passwd root");

    // Kept so that each refused run below can be compared with it byte for byte.
    const std::string shadow = ReadFile(Root() / "etc/shadow");
    const CommandResult mismatch = InRoot("printf 'one\\ntwo\\n' | passwd");
    EXPECT_NE(mismatch.status, 0);
    EXPECT_NE(mismatch.output.find("Passwords don't match"), std::string::npos) << mismatch.output;
    EXPECT_EQ(ReadFile(Root() / "etc/shadow"), shadow);
    EXPECT_EQ(Events().back(), "passwd refused: mismatch");

    const CommandResult cut = InRoot("printf 'only\\n' | passwd");
    EXPECT_NE(cut.status, 0) << "input that ends after one answer changes nothing";
    EXPECT_EQ(ReadFile(Root() / "etc/shadow"), shadow);

    // Two empty lines are two matching empty answers.
    EXPECT_EQ(InRoot("printf '\\n\\n' | passwd").status, 0);
    EXPECT_TRUE(boxsim::CheckRootPassword(Root(), "")) << "an empty new password is allowed";
    struct stat info {};
    ASSERT_EQ(stat((Root() / "etc/shadow").c_str(), &info), 0);
    // 0600 lets only the owner read or write the hashes, and passwd's rewrite must keep it so.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RootFs, FactoryResetTakes100Or200)
{
    Make();
    // Each case is the command, its expected exit status and the last event; anything but exactly
    // one argument of 100 or 200 exits 1 with the usage text.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"factoryreset 100", 0, "factoryreset 100"},
        {"factoryreset 200", 0, "factoryreset 200"},
        {"factoryreset 300", 1, "factoryreset 300 refused: usage"},
        {"factoryreset", 1, "factoryreset refused: usage"},
        {"factoryreset 100 200", 1, "factoryreset 100 200 refused: usage"},
    };
    for (const auto& [command, status, event] : cases) {
        const CommandResult run = InRoot(command);
        EXPECT_EQ(run.status, status) << command << ": " << run.output;
        if (status != 0) {
            EXPECT_NE(run.output.find("usage: factoryreset 100|200"), std::string::npos) << command;
        }
        EXPECT_EQ(Events().back(), event);
    }
}

// An update image: the 144-byte header (big-endian words) and its payload.
struct Image {
    std::string model = "PRA400";
    // Written at header offset 68; the nomagic case sets 0 and expects "bad header".
    std::uint32_t magic = 0x4244494D;
    // Written at offset 100; 144 places the payload right after the header.
    std::uint32_t dataOffset = 144;
    std::size_t payloadSize = 3000;
    // When false the CRC word is 0, and the nocrc case still expects the image to be flashed.
    bool withCrc = true;
    // The SIZE_MAX default keeps the whole file, since WriteImage takes the smaller of this and
    // the real length.
    std::size_t keepBytes = SIZE_MAX;  // cut the file here
    bool flipPayloadByte = false;      // corrupt it after the CRC was taken
};

// The common reflected CRC-32 with polynomial 0xEDB88320 and all-ones start and final inversion,
// computed bit by bit over the payload only.
std::uint32_t Crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Stores the value big-endian over bytes that must already exist; 144 (0x90) becomes 00 00 00 90.
void PutWord(std::string& bytes, size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

void WriteImage(const fs::path& file, const Image& image)
{
    std::string payload;
    for (size_t i = 0; i < image.payloadSize; ++i)
        payload += static_cast<char>((i * 7 + 3) & 0xFF);
    // The header starts as 144 zero bytes, so every field not written stays zero.
    std::string bytes(144, '\0');
    bytes.replace(1, image.model.size(), image.model);
    PutWord(bytes, 68, image.magic);
    PutWord(bytes, 72, 80);
    PutWord(bytes, 100, image.dataOffset);
    PutWord(bytes, 104, static_cast<std::uint32_t>(payload.size()));
    // The CRC is taken before the optional flip below, so a flipped byte makes the stored checksum
    // disagree with the payload.
    PutWord(bytes, 108, image.withCrc ? Crc32(payload) : 0);
    bytes.replace(112, 9, "test-name");
    if (image.flipPayloadByte)
        payload[payload.size() / 2] ^= 0x01;
    bytes += payload;
    // keepBytes 1144, for example, keeps the 144-byte header and the first 1000 payload bytes.
    std::ofstream(file, std::ios::binary) << bytes.substr(0, std::min(image.keepBytes, bytes.size()));
}

TEST_F(RootFs, FlashtoolsFlashesSoundImagesAndRefusesBrokenOnes)
{
    Make();
    struct Case {
        const char* name;
        Image image;
        const char* refusal;  // nullptr: flashed
    };
    // short.img stops at 100 bytes, inside the 144-byte header; cut.img keeps the header but 1000
    // of 3000 payload bytes; offset.img points the data at byte 64, inside the header.
    const std::vector<Case> cases = {
        {"good.img", {}, nullptr},
        {"nocrc.img", {.withCrc = false}, nullptr},
        {"short.img", {.keepBytes = 100}, "too short"},
        {"cut.img", {.keepBytes = 144 + 1000}, "truncated"},
        {"corrupt.img", {.flipPayloadByte = true}, "bad checksum"},
        {"nomagic.img", {.magic = 0}, "bad header"},
        {"nomodel.img", {.model = ""}, "bad header"},
        {"offset.img", {.dataOffset = 64}, "bad header"},
    };
    for (const Case& c : cases) {
        WriteImage(Root() / "tmp" / c.name, c.image);
        // Emptying the display before each case makes the "done" check reflect this run alone.
        std::ofstream(Root() / ".boxsim/display", std::ios::trunc);
        // as the update runs it: the tool is copied into /tmp and given the image's name
        const CommandResult run =
            InRoot(std::string("cd /tmp; cp /bin/flashtools.bin .; /tmp/flashtools.bin ") + c.name);
        const std::string path = std::string("/tmp/") + c.name;
        if (!c.refusal) {
            EXPECT_EQ(run.status, 0) << c.name << ": " << run.output;
            // The ok event carries the image's size, 144 + 3000 = 3144 bytes for good.img.
            EXPECT_EQ(Events().back(), "flashtools " + path + " ok " + std::to_string(fs::file_size(Root() / path.substr(1))));
            EXPECT_EQ(Display(), "done\n") << c.name;
        } else {
            EXPECT_NE(run.status, 0) << c.name;
            EXPECT_NE(run.output.find(std::string("flashtools.bin: ") + c.name + ": " + c.refusal), std::string::npos)
                << c.name << ": " << run.output;
            EXPECT_EQ(Events().back(), "flashtools " + path + " refused: " + c.refusal);
            EXPECT_NE(Display(), "done\n") << c.name;
        }
    }
    // The event still names /tmp/absent.img, so the tool resolves the bare name against the
    // working directory /tmp.
    const CommandResult missing = InRoot("cd /tmp; /bin/flashtools.bin absent.img");
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(Events().back(), "flashtools /tmp/absent.img refused: no such file");
}

TEST_F(RootFs, CardFormatUnmountsFormatsAndMountsTheCard)
{
    Make();
    // A file on the card lets the test see that formatting wiped it.
    std::ofstream(Root() / "mmc/old-file") << "x";
    // Emptying the events here makes the full comparison below cover only this test's commands.
    std::ofstream(Root() / ".boxsim/events", std::ios::trunc);

    // mkfs refuses a mounted card and leaves it alone
    EXPECT_NE(InRoot("/sbin/mkfs.ext3 -F -q -m0 " + kCardDevice).status, 0);
    EXPECT_TRUE(fs::exists(Root() / "mmc/old-file"));

    // the steps of a card format, each checked the way the format script checks it
    const CommandResult format = InRoot(
        "umount /mmc && sync; mount | grep /mmc; echo grep=$?; "
        "/sbin/mkfs.ext3 -F -q -m0 " + kCardDevice + " <<EOF\ny\n\nEOF\n"
        "echo mkfs=$?; mount -t ext3 " + kCardDevice + " /mmc; echo mount=$?; "
        "mount | grep \"/mmc\" | grep -v grep >/dev/null; echo mounted=$?; ls -A /mmc");
    // grep=1 means /mmc no longer appears in mount's list after umount; mkfs reads its answers
    // from the here-document, and ls -A then shows only lost+found.
    EXPECT_EQ(format.output, "grep=1\nmkfs=0\nmount=0\nmounted=0\nlost+found\n");
    EXPECT_FALSE(fs::exists(Root() / "mmc/old-file"));
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "mkfs.ext3 " + kCardDevice + " refused: mounted",
                            "umount /mmc",
                            "mkfs.ext3 " + kCardDevice,
                            "mount " + kCardDevice + " /mmc",
                        }));

    // what is written on the card is seen from the host side (where the FTP server looks)
    EXPECT_EQ(InRoot("mkdir -p /mmc/mboot/bin && echo hi > /mmc/mboot/bin/f").status, 0);
    EXPECT_EQ(ReadFile(Root() / "mmc/mboot/bin/f"), "hi\n");

    const CommandResult twice = InRoot("umount /mmc; umount /mmc");
    EXPECT_NE(twice.output.find("can't unmount /mmc"), std::string::npos) << twice.output;
    // The second mount, finding the card already mounted, exits 255, and as the last command its
    // status is the shell's.
    EXPECT_EQ(InRoot("mount " + kCardDevice + " /mmc; mount " + kCardDevice + " /mmc").status, 255)
        << "the second mount finds the card busy";
    EXPECT_EQ(ReadFile(Root() / "mmc/mboot/bin/f"), "hi\n") << "the card keeps its files across mounts";
}

TEST_F(RootFs, BootStartsTheGuiThatKillallEnds)
{
    Make();
    // own PID namespace and procfs, as the emulator runs the receiver
    const std::string script =
        "/etc/init.d/rcS; sleep 0.5; ps | grep -c '[/]bin/enigma'; ps | grep -c '[/]bin/detectmmc'; "
        "ls /tmp/.enigma; killall enigma; sleep 2; ps | grep -c '[/]bin/enigma'; "
        "touch /var/etc/.dont_restart_enigma; killall enigma; sleep 1.5; ps | grep -c '[/]bin/enigma'";
    // unshare gives the shell its own PID and mount namespaces and mounts a fresh procfs on the
    // root's /proc, so ps inside sees only the receiver's processes; timeout ends the run after 20
    // seconds.
    const CommandResult run = RunCommand("timeout 20 unshare --pid --fork --mount --mount-proc=" + Root().string() +
                                         "/proc chroot " + Root().string() + " /bin/sh -c " + Quote(script));
    // In order: one enigma and one detectmmc after rcS, the marker /tmp/.enigma, one enigma again
    // after the first kill, and none after the kill with /var/etc/.dont_restart_enigma present.
    EXPECT_EQ(run.output, "1\n1\n/tmp/.enigma\n1\n0\n") << "started, restarted after a kill, then stopped for good";
    EXPECT_EQ(Events(), (std::vector<std::string>{"enigma started", "enigma stopped", "enigma started",
                                                  "enigma stopped"}));
    // The marker file is removed when enigma stops for good.
    EXPECT_FALSE(fs::exists(Root() / "tmp/.enigma"));
}

TEST_F(RootFs, BuilderReplacesOnlyItsOwnRoots)
{
    fs::create_directories(Root());
    std::ofstream(Root() / "precious") << "keep me";
    // The builder refuses a non-empty directory it did not make, and leaves its contents
    // untouched.
    const CommandResult refused = RunCommand(kMakeRootfs + " " + Root().string());
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(ReadFile(Root() / "precious"), "keep me");

    fs::remove(Root() / "precious");
    Make("--model 3");
    std::ofstream(Root() / ".boxsim/events") << "old event\n";
    Make("--model 4");
    EXPECT_EQ(ReadFile(Root() / ".boxsim/events"), "") << "a root of ours is made afresh";
    // Shows that the second build took --model 4.
    EXPECT_EQ(ReadFile(Root() / ".boxsim/dbox"), "Vendor: boxsim\nModel: 4\n");
}

}  // namespace
