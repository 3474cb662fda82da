// Channel lists and flash contents saved from the emulated receiver and written back:
// what the PC got, what the receiver holds afterwards, what its tools did.
#include <gtest/gtest.h>

#include <map>

#include "backup/backup_flows.h"
#include "backup/backup_waits.h"
#include "e2e_support.h"
#include "settings/model_catalogue.h"

namespace boxdeck::e2e {
namespace {

namespace fs = std::filesystem;
using boxsim::nettest::CommandResult;
using boxsim::nettest::Quote;
using boxsim::nettest::RunCommand;

// The receiver-side folder of the channel lists. Paths like it are joined onto the emulated
// receiver's root by OnReceiver.
constexpr char kEnigmaDir[] = "/var/tuxbox/config/enigma";
constexpr std::uintmax_t kSplit = 8392768;

// The flows take "flashdump.tar.gz" from the working directory: the test's folder.
class WorkingDirectory {
public:
    // The directory is saved before the switch and put back by the destructor. So the process
    // leaves the test's folder even when an ASSERT returns from the test early.
    explicit WorkingDirectory(const fs::path& dir) : m_saved(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

// Fixture for the backup flows. It maps receiver paths onto the emulated root, lists what ended up
// in /tmp or in `saved`, and builds restore files in `work`.
class Backup : public ReceiverTest {
protected:
    // Root() is prefixed directly, so `path` must begin with a slash.
    std::string OnReceiver(const std::string& path) const { return receiver->Root() + path; }
    std::string ChannelFile(const std::string& name) const { return OnReceiver(std::string(kEnigmaDir) + "/" + name); }
    std::vector<std::string> FlashFilesOnReceiver() const
    {
        std::vector<std::string> names;
        // Only names starting with "flash" in the receiver's /tmp count; every flow is expected to
        // leave none behind.
        for (const auto& entry : fs::directory_iterator(OnReceiver("/tmp")))
            if (entry.path().filename().string().rfind("flash", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> FilesIn(const fs::path& dir) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Counts overlapping hits, since each search restarts one character past the last hit. For
    // example, "aa" occurs 3 times in "aaaa".
    int Count(const std::string& text, const std::string& what) const
    {
        int count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    // The emulated receiver notes what its tools and GUI did in this file; the tests read it for
    // enigma restarts, flashtools runs and reboots.
    std::string Events() const { return ReadFile(OnReceiver("/.boxsim/events")); }
    // copy_file with default options throws if the target already exists, so this is called at
    // most once per test.
    void WithPackage() { fs::copy_file(BOXDECK_FLASHDUMP_PACKAGE, work.Path() / "flashdump.tar.gz"); }
    // Lines in this order, others between them allowed.
    static void ExpectInOrder(const TestDesk& t, const std::vector<std::string>& lines)
    {
        // Each search starts at the previous match itself, which enforces order but lets two equal
        // lines in a row match one log line. An ASSERT failing inside this void helper ends only
        // the helper, and the test carries on.
        auto from = t.op.LogLines().begin();
        for (const std::string& line : lines) {
            from = std::find(from, t.op.LogLines().end(), line);
            ASSERT_NE(from, t.op.LogLines().end()) << "missing or out of order: " << line << "\n" << t.Log();
        }
    }

    // Whether a restore part went up (the model check's own script may have).
    bool Uploaded() const
    {
        // The model check may STOR a script of its own, so only uploads of update.img or
        // var.tar.gz count as a restore part going up.
        for (const std::string& line : receiver->JournalLines())
            if (line.find("ftp: STOR") != std::string::npos &&
                (line.find("update.img") != std::string::npos || line.find("var.tar.gz") != std::string::npos))
                return true;
        return false;
    }
    // A var archive of `files` small files as the dump tool packs it (members "var/…").
    fs::path VarArchive(const std::string& name, int files, const std::string& first = "var/a.txt")
    {
        // The tree is `first` plus files f0 to f(files-1) in var/d. The archive is packed from
        // inside the tree folder, so every member path starts with "var/".
        const fs::path dir = work.Path() / ("src-" + name);
        fs::create_directories(dir / "var/d");
        std::ofstream(dir / first) << "first\n";
        for (int i = 0; i < files; ++i)
            std::ofstream(dir / ("var/d/f" + std::to_string(i))) << "file " << i << "\n";
        const fs::path archive = work.Path() / name;
        // Paths are quoted because RunCommand hands the line to a shell.
        const CommandResult made =
            RunCommand("cd " + Quote(dir) + " && tar czf " + Quote(archive) + " " + Quote(first) + " var/d");
        EXPECT_EQ(made.status, 0) << made.output;
        return archive;
    }
    // A combined backup file: an update image for `modelText`, padded to the split point,
    // then a var archive.
    fs::path CombinedFile(const std::string& name, const std::string& modelText,
                          std::optional<std::uint32_t> dataCrc = std::nullopt)
    {
        const fs::path file = work.Path() / name;
        // The padding below assumes the written image is a 144-byte header plus the 4000-byte
        // payload. With that, 144 + 4000 + padding equals kSplit and the var archive starts
        // exactly at the split.
        UpdateImageSpec request;
        request.header.modelText = modelText;
        request.payloadSize = 4000;
        // Passing a value lets a test make data_crc disagree with the data.
        request.dataCrc = dataCrc;
        EXPECT_EQ(WriteUpdateImage(file, request), 0);
        // Append mode, so the padding and archive follow the image already written.
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << std::string(kSplit - 144 - 4000, '\xff') << ReadFile(VarArchive(name + ".var.tar.gz", 5));
        return file;
    }

    // `work` holds inputs and serves as the working directory. `saved` is the download folder,
    // kept apart so FilesIn(saved) sees only what a flow kept.
    TempDir work{"e2e-backup"};
    TempDir saved{"e2e-backup-saved"};
};

TEST_F(Backup, ChannelListsComeBackByteForByteTheGuiRestartsAndTheAddressMovesOn)
{
    StartReceiver(Receiver("127.0.0.161", 3, "sesam"));
    // The five lists are captured before the backup and compared byte for byte after the restore.
    const std::vector<std::string> names = {"services", "userbouquet.favourites.tv", "userbouquet.all.tv",
                                            "bouquets.tv", "bouquets.radio"};
    std::map<std::string, std::string> original;
    for (const std::string& name : names)
        original[name] = ReadFile(ChannelFile(name));

    TestDesk t("127.0.0.161", "sesam");
    // The trailing slash is deliberate: the Logged check below expects exactly one slash between
    // folder and name.
    t.op.folderAnswers.push_back(saved.Path().string() + "/");
    ASSERT_EQ(BackupChannelList(t.desk), 0) << t.Log();
    const std::vector<std::string> files = FilesIn(saved.Path());
    ASSERT_EQ(files.size(), 1u) << t.Log();
    const fs::path archive = saved.Path() / files[0];
    // The saved archive's name carries its own byte size.
    EXPECT_EQ(files[0], "channel_" + std::to_string(fs::file_size(archive)) + ".tar");
    EXPECT_TRUE(t.Logged(archive.string())) << "one slash between folder and name\n" << t.Log();
    EXPECT_TRUE(t.Logged("### filesize = " + std::to_string(fs::file_size(archive)))) << t.Log();
    ExpectInOrder(t, {"### Start backup ###", "### End backup ###"});
    EXPECT_FALSE(t.op.busy);

    // The receiver's lists change, then the saved ones go back.
    std::ofstream(ChannelFile("services")) << "service 0009 tv 10714:H:22000 \"Somebody else's\"\n";
    // One list is rewritten and one deleted before the restore, and both must come back.
    fs::remove(ChannelFile("userbouquet.all.tv"));
    t.op.openFileAnswers.push_back(archive.string());
    ASSERT_EQ(RestoreChannelList(t.desk), 0) << t.Log();
    for (const std::string& name : names)
        EXPECT_EQ(ReadFile(ChannelFile(name)), original[name]) << name;
    ExpectInOrder(t, {"### Start Restore ###", "var/tuxbox/config/enigma/services", "### Restart enigma ###",
                      "### End Restore ###"});
    // The restore stops enigma. The first "enigma started" comes from the receiver's start, so the
    // loop polls every 100 ms, up to 10 s, for the second one.
    EXPECT_TRUE(WaitForEvent(*receiver, "enigma stopped")) << Events();
    for (int waited = 0; Count(Events(), "enigma started") < 2 && waited < 10000; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(Events(), "enigma started"), 2) << "the GUI came back\n" << Events();
    // After a restore the desk moves on to the next address: .161 becomes .162, and the caption
    // follows it.
    EXPECT_EQ(t.state.receiverAddress, Octets("127.0.0.162"));
    EXPECT_EQ(t.state.windowCaption, "It`s the Zone to your world - ZENTRO :: connect to the 127.0.0.162");
    EXPECT_FALSE(t.op.busy);
}

TEST_F(Backup, AChannelArchiveTheReceiverCannotUnpackIsNotSentAndChangesNothing)
{
    StartReceiver(Receiver("127.0.0.162", 3, "sesam"));
    const std::string services = ReadFile(ChannelFile("services"));
    // a whole archive of other files, then the same cut short, and a file that is no tar
    const fs::path source = work.Path() / "var/tuxbox/config/enigma";
    // The tar's member path matches the real list path, so only the cut (first 2000 bytes) and the
    // non-tar text differ from a usable archive.
    fs::create_directories(source);
    std::ofstream(source / "services") << std::string(3000, 'x');
    const CommandResult made = RunCommand("cd " + Quote(work.Path()) + " && tar cf whole.tar var && head -c 2000 " +
                                          "whole.tar > cut.tar && echo 'services, honest' > text.tar");
    ASSERT_EQ(made.status, 0) << made.output;

    struct Case {
        std::string file, why;
    };
    // A fresh desk per case. A refused archive never reaches /tmp/backup.tar, and unlike a
    // successful restore it leaves the address where it was.
    for (const Case& c : {Case{"cut.tar", "the tar archive is cut short"}, Case{"text.tar", "it is not a tar archive"}}) {
        TestDesk t("127.0.0.162", "sesam");
        t.op.openFileAnswers.push_back((work.Path() / c.file).string());
        EXPECT_EQ(RestoreChannelList(t.desk), -1) << c.file;
        EXPECT_TRUE(t.Logged("Error: \"" + (work.Path() / c.file).string() + "\" is not a channel archive: " + c.why))
            << t.Log();
        EXPECT_FALSE(fs::exists(OnReceiver("/tmp/backup.tar"))) << c.file;
        EXPECT_EQ(ReadFile(ChannelFile("services")), services) << c.file;
        EXPECT_EQ(t.state.receiverAddress, Octets("127.0.0.162")) << c.file;
        EXPECT_FALSE(t.op.busy);
    }
}

TEST_F(Backup, VarBackupAndRestoreRoundTrip)
{
    StartReceiver(Receiver("127.0.0.163", 3, "sesam"));
    WithPackage();
    // The flow looks for flashdump.tar.gz in the working directory, where WithPackage put it.
    const WorkingDirectory here(work.Path());
    const std::string services = ReadFile(ChannelFile("services"));

    TestDesk t("127.0.0.163", "sesam");
    t.state.backupOption = FlashBackupOption::Var;
    t.op.folderAnswers.push_back(saved.Path().string());
    ASSERT_EQ(BackupFlash(t.desk), 0) << t.Log();
    const fs::path backup = saved.Path() / "PRA410_var.tar.gz";
    ASSERT_TRUE(fs::exists(backup)) << t.Log();
    // Other log lines may sit between these, but their order must hold.
    ExpectInOrder(t, {"# Model Check", "## Backup Position", "### Backup var START", "### makefile ok",
                      "/tmp/flashvar.tar.gz => " + backup.string(), "### Backup file download start",
                      "## Backup Copy Completed in PC !!!"});
    // Both the dump tool's files and the model check's marker must be gone after the download.
    EXPECT_TRUE(FlashFilesOnReceiver().empty()) << "left behind: " << FlashFilesOnReceiver().front();
    EXPECT_FALSE(fs::exists(OnReceiver("/tmp/.checkmodel")));

    std::ofstream(ChannelFile("services")) << "lost\n";
    t.state.restoreOption = FlashRestoreOption::Var;
    t.op.openFileAnswers.push_back(backup.string());
    ASSERT_EQ(RestoreFlash(t.desk), 0) << t.Log();
    // The var restore uploads the saved file unchanged.
    EXPECT_EQ(ReadFile(OnReceiver("/tmp/var.tar.gz")), ReadFile(backup));
    EXPECT_EQ(ReadFile(ChannelFile("services")), services);
    // A var restore ends with the receiver rebooting.
    EXPECT_TRUE(WaitForEvent(*receiver, "reboot")) << Events();
    ExpectInOrder(t, {"### upload var.img", "var/tuxbox/config/enigma/services", "# Rebooting(127.0.0.163)!!!"});
    // The file dialog of a var restore offers only *.gz.
    EXPECT_EQ(t.op.fileFilters.back(), "var file (*.gz)|*.gz||");
    EXPECT_FALSE(t.op.busy);
}

TEST_F(Backup, AllBackupSplitsIntoTheExactUpdateImageAndTheVarArchive)
{
    StartReceiver(Receiver("127.0.0.164", 1, "sesam"));
    WithPackage();
    const WorkingDirectory here(work.Path());

    TestDesk t("127.0.0.164", "sesam");
    t.state.backupOption = FlashBackupOption::All;
    t.op.folderAnswers.push_back(saved.Path().string());
    ASSERT_EQ(BackupFlash(t.desk), 0) << t.Log();
    const fs::path backup = saved.Path() / "PRA400.all";
    ASSERT_TRUE(fs::exists(backup)) << t.Log();
    EXPECT_TRUE(FlashFilesOnReceiver().empty()) << "left behind: " << FlashFilesOnReceiver().front();
    const std::string all = ReadFile(backup);
    // The file must be longer than kSplit so both restore parts are non-empty.
    ASSERT_GT(all.size(), kSplit);

    t.state.restoreOption = FlashRestoreOption::All;
    t.op.openFileAnswers.push_back(backup.string());
    ASSERT_EQ(RestoreFlash(t.desk), 0) << t.Log();
    // Bytes [0, kSplit) of the saved file become update.img and the remainder var.tar.gz.
    EXPECT_EQ(ReadFile(OnReceiver("/tmp/update.img")), all.substr(0, kSplit));
    EXPECT_EQ(ReadFile(OnReceiver("/tmp/var.tar.gz")), all.substr(kSplit));
    // the receiver's own tool takes the image: header, size and data_crc hold
    EXPECT_TRUE(WaitForEvent(*receiver, "flashtools /tmp/update.img ok " + std::to_string(kSplit))) << Events();
    EXPECT_TRUE(WaitForEvent(*receiver, "reboot")) << Events();
    ExpectInOrder(t, {"### upload update.img", "### upload var.img", "# Rebooting(127.0.0.164)!!!"});
}

TEST_F(Backup, TheDumpedUpdateImageCarriesTheReceiversModelForBoxdeckCli)
{
    StartReceiver(Receiver("127.0.0.165", 4, "sesam"));
    WithPackage();
    fs::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    // Runs the command-line binary in the work folder, with stderr folded into the output.
    const auto cli = [&](const std::string& arguments) {
        return RunCommand("cd " + Quote(work.Path()) + " && " + Quote(BOXDECK_CLI) + " " + arguments + " 2>&1");
    };
    const CommandResult backup =
        cli("--address 127.0.0.165 --password sesam flash backup update " + Quote(saved.Path()));
    ASSERT_EQ(backup.status, 0) << backup.output;
    const fs::path image = saved.Path() / "PRA420_update.img";
    ASSERT_TRUE(fs::exists(image)) << backup.output;
    // The dumped image is a 144-byte header plus 8 MiB of data; the header command must show that
    // size as 0x00800000.
    EXPECT_EQ(fs::file_size(image), 144u + 8u * 1024 * 1024);

    const CommandResult header = cli("header " + Quote(image));
    EXPECT_EQ(header.status, 0) << header.output;
    EXPECT_NE(header.output.find("========== PRA420 head info =========="), std::string::npos) << header.output;
    EXPECT_NE(header.output.find("data_size---------: 0x00800000"), std::string::npos) << header.output;
    EXPECT_TRUE(FlashFilesOnReceiver().empty());

    // An unknown backup kind and a restore of kind "update" both end with status 2.
    EXPECT_EQ(cli("flash backup everything " + Quote(saved.Path())).status, 2);
    EXPECT_EQ(cli("flash restore update x.img").status, 2);
}

TEST_F(Backup, AReceiverModelOutsideTheCatalogueIsNotSupportedAndGetsNothing)
{
    // The model given here is not in the catalogue, so the flow must stop after the model check.
    StartReceiver(Receiver("127.0.0.166", 9, "sesam"));
    WithPackage();
    const WorkingDirectory here(work.Path());
    TestDesk t("127.0.0.166", "sesam");
    t.op.folderAnswers.push_back(saved.Path().string());
    EXPECT_EQ(BackupFlash(t.desk), -1);
    // Exactly one message, and the flow stops before the backup position step.
    ASSERT_EQ(t.op.messages.size(), 1u) << t.Log();
    EXPECT_EQ(t.op.messages[0].text, "NOT SUPPORT");
    EXPECT_FALSE(t.Logged("## Backup Position")) << t.Log();
    EXPECT_TRUE(FlashFilesOnReceiver().empty());
    EXPECT_FALSE(fs::exists(OnReceiver("/tmp/.checkmodel")));
    EXPECT_TRUE(FilesIn(saved.Path()).empty());
    EXPECT_FALSE(t.op.busy);
}

// The missing package is named with the places it was looked for, before the receiver is
// asked anything.
TEST_F(Backup, WithoutTheDumpPackageTheBackupSaysSoBeforeTouchingTheReceiver)
{
    StartReceiver(Receiver("127.0.0.167", 3, "sesam"));
    const WorkingDirectory here(work.Path());   // no flashdump.tar.gz in it
    TestDesk t("127.0.0.167", "sesam");
    t.op.folderAnswers.push_back(saved.Path().string());
    EXPECT_EQ(BackupFlash(t.desk), -1);
    const std::string log = t.Log();
    // The error names the folder that was searched, here the working directory.
    EXPECT_NE(log.find("Error: the flash dump package \"flashdump.tar.gz\" is missing (looked in " +
                       fs::current_path().string()),
              std::string::npos)
        << log;
    EXPECT_FALSE(t.Logged("## Backup Position")) << log;
    EXPECT_TRUE(t.op.messages.empty()) << log;
    EXPECT_FALSE(t.op.busy) << "every page usable again";
    // An empty journal shows no session with the receiver was ever opened.
    EXPECT_TRUE(receiver->JournalLines().empty()) << "nothing reached the receiver";
}

TEST_F(Backup, ADownloadBrokenMidwayLeavesNoFileAndSaysSo)
{
    // The fault script breaks the FTP transfer after the given amount, so the download starts but
    // cannot finish.
    StartReceiver(Receiver("127.0.0.168", 3, "sesam", "ftp-break-after 300000\n"));
    WithPackage();
    const WorkingDirectory here(work.Path());
    TestDesk t("127.0.0.168", "sesam");
    t.state.backupOption = FlashBackupOption::All;
    t.op.folderAnswers.push_back(saved.Path().string());
    EXPECT_EQ(BackupFlash(t.desk), -1);
    // A broken download must not leave even a partial file in the download folder.
    EXPECT_TRUE(FilesIn(saved.Path()).empty()) << "not even a partial file: " << FilesIn(saved.Path()).front();
    EXPECT_FALSE(t.Logged("## Backup Copy Completed in PC !!!")) << t.Log();
    EXPECT_NE(t.Log().find("Error"), std::string::npos) << t.Log();
    EXPECT_TRUE(t.Logged("### Backup file download start")) << t.Log();
    // The receiver's /tmp is still cleaned after the failed download.
    EXPECT_TRUE(FlashFilesOnReceiver().empty()) << "the receiver is cleaned all the same";
    EXPECT_FALSE(t.op.busy);
}

TEST_F(Backup, AFlashPartitionThatCannotBeReadFailsTheDumpWithItsReason)
{
    StartReceiver(Receiver("127.0.0.170", 3, "sesam"));
    WithPackage();
    const WorkingDirectory here(work.Path());
    // Putting a directory in place of the partition's block device makes it unreadable to the dump
    // tool.
    fs::remove(OnReceiver("/dev/mtdblock/2"));
    fs::create_directory(OnReceiver("/dev/mtdblock/2"));
    TestDesk t("127.0.0.170", "sesam");
    t.op.folderAnswers.push_back(saved.Path().string());
    EXPECT_EQ(BackupFlash(t.desk), -1);
    EXPECT_TRUE(t.Logged("# flashdump: ERROR: partition mtd2 (/dev/mtdblock/2) cannot be read")) << t.Log();
    // the tool's ERROR line ends the flow with its reason: no size query, no download
    EXPECT_TRUE(t.Logged("Error: the flash dump on 127.0.0.170 failed: partition mtd2 (/dev/mtdblock/2) cannot be read"))
        << t.Log();
    // The flow stops at the tool's ERROR line: no file is made and nothing is downloaded.
    EXPECT_FALSE(t.Logged("### makefile ok")) << t.Log();
    EXPECT_FALSE(t.Logged("### Backup file download start")) << t.Log();
    EXPECT_FALSE(t.Logged("## Backup Copy Completed in PC !!!")) << t.Log();
    EXPECT_TRUE(FilesIn(saved.Path()).empty());
    EXPECT_TRUE(FlashFilesOnReceiver().empty()) << "left behind: " << FlashFilesOnReceiver().front();
    EXPECT_FALSE(t.op.busy);
}

TEST_F(Backup, ACombinedFileWithoutAVarPartIsRefusedBeforeAnyUpload)
{
    StartReceiver(Receiver("127.0.0.169", 3, "sesam"));
    TestDesk t("127.0.0.169", "sesam");
    // A file of exactly kSplit bytes would leave an empty var part, and the check wants strictly
    // more.
    const fs::path file = work.Path() / "short.all";
    std::ofstream(file).close();
    fs::resize_file(file, kSplit);
    t.state.restoreOption = FlashRestoreOption::All;
    t.op.openFileAnswers.push_back(file.string());
    EXPECT_EQ(RestoreFlash(t.desk), -1);
    EXPECT_TRUE(t.Logged("Error: \"" + file.string() + "\" is not a combined backup file: it is not longer than " +
                         std::to_string(kSplit) + " bytes"))
        << t.Log();
    // The dialog of an All restore offers only *.all.
    EXPECT_EQ(t.op.fileFilters.back(), "var file (*.all)|*.all||");
    EXPECT_FALSE(fs::exists(OnReceiver("/tmp/update.img")));
    // No STOR at all, not even the model check's script, so the refusal comes before the receiver
    // is asked anything.
    for (const std::string& line : receiver->JournalLines())
        EXPECT_EQ(line.find("ftp: STOR"), std::string::npos) << line;
    EXPECT_FALSE(t.Logged("# Rebooting(127.0.0.169)!!!"));
    EXPECT_FALSE(t.op.busy);
}

TEST_F(Backup, AChannelArchiveCutShortOrEmptyIsNotKept)
{
    struct Case {
        const char* what;
        std::string address, faults;
        std::string why;
    };
    // First case: /tmp is capped at 64 KiB and the services file grows to 200000 bytes, so the
    // packed lists are cut. Second case: the enigma folder is emptied, so the archive holds
    // nothing.
    const Case cases[] = {
        {"a /tmp too small for the lists", "127.0.0.181", "tmp-size 64\n", "the tar archive is cut short"},
        {"no channel files at all", "127.0.0.182", "", "the tar archive is empty"},
    };
    for (const Case& c : cases) {
        // Each case starts its own receiver on its own address.
        StartReceiver(Receiver(c.address, 3, "sesam", c.faults));
        if (c.faults.empty())
            for (const auto& entry : fs::directory_iterator(OnReceiver(kEnigmaDir)))
                fs::remove(entry.path());
        else   // lists bigger than the receiver's /tmp
            std::ofstream(ChannelFile("services")) << std::string(200000, 's');
        TestDesk t(c.address, "sesam");
        t.op.folderAnswers.push_back(saved.Path().string());
        EXPECT_EQ(BackupChannelList(t.desk), -1) << c.what << "\n" << t.Log();
        // Both refusals name the receiver's address and the reason, and nothing may remain in
        // `saved`.
        EXPECT_TRUE(t.Logged("Error: the channel archive of " + c.address + " is no backup: " + c.why +
                             "; nothing was kept"))
            << c.what << "\n" << t.Log();
        EXPECT_FALSE(t.Logged("### End backup ###")) << c.what;
        EXPECT_TRUE(FilesIn(saved.Path()).empty()) << c.what << ": " << FilesIn(saved.Path()).front();
        EXPECT_FALSE(t.op.busy);
    }
}

// Nothing reaches the receiver of a restore whose file would not unpack whole, or whose
// image the flash tool would refuse or belongs to another model.
TEST_F(Backup, ARestoreFileThatDoesNotHoldTogetherIsRefusedBeforeAnyUpload)
{
    StartReceiver(Receiver("127.0.0.183", 3, "sesam"));
    const std::string services = ReadFile(ChannelFile("services"));
    // Two hundred files make the gzip big enough that its first half is a stream cut midway.
    const std::string whole = ReadFile(VarArchive("whole.tar.gz", 200));
    std::ofstream(work.Path() / "cut.tar.gz", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(work.Path() / "text.tar.gz") << "var, honest\n";
    struct Case {
        FlashRestoreOption option;
        fs::path file;
        std::string error;
    };
    // This file is a valid PRA410 combined backup. Offered as a var archive, it begins with an
    // image header rather than gzip.
    const fs::path combined = CombinedFile("good.all", "pra410-flash");
    const Case cases[] = {
        {FlashRestoreOption::Var, work.Path() / "cut.tar.gz", "is not a var archive: the gzip stream is cut short"},
        {FlashRestoreOption::Var, work.Path() / "text.tar.gz", "is not a var archive: it is not gzip-compressed"},
        {FlashRestoreOption::Var, combined, "is not a var archive: it is not gzip-compressed"},
        {FlashRestoreOption::All, CombinedFile("other.all", "kv400-flash"),
         "cannot be restored: its update image: the image is for KV400, the receiver is PRA410"},
        {FlashRestoreOption::All, CombinedFile("crc.all", "pra410-flash", 0x12345678),
         "cannot be restored: its update image: data_crc 0x12345678 is not the data's CRC-32 0x"},
    };
    for (const Case& c : cases) {
        TestDesk t("127.0.0.183", "sesam");
        t.state.restoreOption = c.option;
        t.op.openFileAnswers.push_back(c.file.string());
        EXPECT_EQ(RestoreFlash(t.desk), -1) << c.file;
        const std::string expected = "Error: \"" + c.file.string() + "\" " + c.error;
        EXPECT_NE(t.Log().find(expected), std::string::npos) << expected << "\n" << t.Log();
        EXPECT_FALSE(t.Logged("# Rebooting(127.0.0.183)!!!")) << c.file;
        // Neither update.img nor var.tar.gz went up for any refused file.
        EXPECT_FALSE(Uploaded()) << c.file;
        EXPECT_FALSE(t.op.busy);
    }
    EXPECT_EQ(ReadFile(ChannelFile("services")), services);
    // Checked once after all cases: no flash tool run, no reboot, and the model check removed its
    // marker each time.
    EXPECT_EQ(Events().find("flashtools"), std::string::npos) << Events();
    EXPECT_EQ(Events().find("reboot"), std::string::npos) << Events();
    EXPECT_FALSE(fs::exists(OnReceiver("/tmp/.checkmodel"))) << "the model check leaves nothing";
}

// A receiver that logs in and then says nothing holds no step for longer than its limit.
TEST_F(Backup, ASilentReceiverEndsEachStepAtItsLimit)
{
    // The receiver logs in and then answers nothing.
    StartReceiver(Receiver("127.0.0.184", 3, "sesam", "silent-after-login\n"));
    // CurrentBackupWaits is shared state: the tar wait is shortened here and set back to the
    // defaults at the end of the test.
    CurrentBackupWaits().tar = std::chrono::milliseconds(1500);
    const fs::path channels = work.Path() / "channels.tar";
    {
        // Packed from the receiver's root, so the member path is the one a channel restore
        // expects.
        const CommandResult made = RunCommand("cd " + Quote(receiver->Root()) + " && tar cf " + Quote(channels) +
                                              " var/tuxbox/config/enigma/services");
        ASSERT_EQ(made.status, 0) << made.output;
    }
    const fs::path var = VarArchive("var.tar.gz", 3);
    struct Case {
        const char* what;
        std::function<int(TestDesk&)> flow;
        const char* step;
    };
    // Each case pairs a flow with the step name that must appear in the log when it gives up.
    const Case cases[] = {
        {"channel backup", [&](TestDesk& t) { return BackupChannelList(t.desk); }, "(channel list packing)"},
        {"channel restore",
         [&](TestDesk& t) {
             t.op.openFileAnswers.push_back(channels.string());
             return RestoreChannelList(t.desk);
         },
         "(channel list unpacking)"},
        {"var restore",
         [&](TestDesk& t) {
             t.state.restoreOption = FlashRestoreOption::Var;
             t.op.openFileAnswers.push_back(var.string());
             return RestoreFlash(t.desk);
         },
         "(var restore)"},
    };
    for (const Case& c : cases) {
        TestDesk t("127.0.0.184", "sesam");
        t.op.folderAnswers.push_back(saved.Path().string());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.flow(t), -1) << c.what;
        const auto took = std::chrono::steady_clock::now() - start;
        // Twenty seconds bounds each flow's run, its step limits included.
        EXPECT_LT(took, std::chrono::seconds(20)) << c.what << "\n" << t.Log();
        EXPECT_NE(t.Log().find(c.step), std::string::npos) << c.what << "\n" << t.Log();
        EXPECT_FALSE(t.Logged("### End backup ###") || t.Logged("### End Restore ###") ||
                     t.Logged("# Rebooting(127.0.0.184)!!!"))
            << c.what << "\n" << t.Log();
        // None of these flows finished, so the address stays put.
        EXPECT_EQ(t.state.receiverAddress, Octets("127.0.0.184")) << c.what;
        EXPECT_FALSE(t.op.busy);
    }
    EXPECT_TRUE(FilesIn(saved.Path()).empty());
    CurrentBackupWaits() = BackupWaits{};
}

// A row the operator added to model.ini reaches the dump tool with the package.
TEST_F(Backup, AModelOnlyThePcsCatalogueKnowsIsDumpedWithItsImageModelText)
{
    StartReceiver(Receiver("127.0.0.185", 7, "sesam"));
    WithPackage();
    const WorkingDirectory here(work.Path());
    std::string catalogue = ReadFile(BOXDECK_MODEL_INI);
    // The stock file holds a line "6"; it is raised to 7 as one row is appended, and the load must
    // then give more than 6.
    const std::size_t count = catalogue.find("\n6\n");
    ASSERT_NE(count, std::string::npos);
    catalogue.replace(count, 3, "\n7\n");
    std::ofstream(work.Path() / "model.ini") << catalogue << "PRX700 prx700-flash 7\n";
    TestDesk t("127.0.0.185", "sesam", false);
    ASSERT_GT(LoadModelCatalogue(t.catalogue, work.Path() / "model.ini"), 6);
    t.op.folderAnswers.push_back(saved.Path().string());
    ASSERT_EQ(BackupFlash(t.desk), 0) << t.Log();
    const std::string image = ReadFile(saved.Path() / "PRX700_update.img");
    ASSERT_GE(image.size(), 144u) << t.Log();
    // The model text is read from the header's second byte up to the first NUL, and must match the
    // appended row.
    EXPECT_EQ(std::string(image.c_str() + 1), "prx700-flash");
    EXPECT_TRUE(FlashFilesOnReceiver().empty()) << "left behind: " << FlashFilesOnReceiver().front();
}

}  // namespace
}  // namespace boxdeck::e2e
