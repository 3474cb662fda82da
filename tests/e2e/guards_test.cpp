// The update's guards against the emulated receiver, judged on the receiver's side: a
// damaged image, a /tmp too small, an upload damaged in flight, the channel lists saved
// before /var is wiped, and the dry run.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "e2e_support.h"
#include "update/image_writer.h"
#include "update/update_driver.h"
#include "update/wipe_backup.h"

namespace boxdeck::e2e {
namespace {

namespace fs = std::filesystem;
using boxsim::nettest::CommandResult;
using boxsim::nettest::Quote;
using boxsim::nettest::RunCommand;

constexpr char kEnigma[] = "/var/tuxbox/config/enigma";

// The receiver's files as its own processes see them: a /tmp of a fixed size is mounted
// in boxsim's namespace only.
std::string Seen(const CBoxsim& receiver, const std::string& path)
{
    // Going through /proc/<pid>/root shows the files inside the receiver's own mount namespace, so
    // the fixed-size /tmp it mounts is seen as the receiver sees it; Root() is then appended
    // because the receiver's tree sits at that path within the namespace.
    return "/proc/" + std::to_string(receiver.Pid()) + "/root" + receiver.Root() + path;
}

bool Journalled(const CBoxsim& receiver, const std::string& text)
{
    // Searches every journal line for the text anywhere inside it, not only at the start, so a
    // short fragment such as "telnet:" matches any telnet entry.
    for (const std::string& line : receiver.JournalLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Every file under the receiver's root (but boxsim's journal) with its bytes.
std::map<std::string, std::string> Snapshot(const CBoxsim& receiver)
{
    std::map<std::string, std::string> files;
    // An empty path gives the receiver's root itself, so every key in the map is relative to it.
    const fs::path root = Seen(receiver, "");
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        // proc, dev and sys are recorded by name only; disable_recursion_pending stops the
        // iterator from descending into them, and continue skips reading them as files.
        if (relative == "proc" || relative == "dev" || relative == "sys") {
            it.disable_recursion_pending();
            continue;
        }
        // Directories and symlinks still get an entry with a placeholder, so two snapshots also
        // differ when one of them gains or loses such an entry; symlinks are never followed for
        // content.
        if (it->is_regular_file() && !it->is_symlink())
            files[relative] = ReadFile(it->path());
        else
            files[relative] = "(not a file)";
    }
    return files;
}

// Each test starts its own receiver on a distinct loopback address and keeps its images and
// backups in its own work directory.
class Guards : public ReceiverTest {
protected:
    // Nothing of ours in /tmp, no stop of the GUI: the receiver as the update found it.
    void ExpectReceiverUntouched(const std::string& why)
    {
        SCOPED_TRACE(why);
        EXPECT_FALSE(Journalled(*receiver, "killall enigma"));
        EXPECT_FALSE(fs::exists(Seen(*receiver, "/tmp/AutoUpdate.img")));
        EXPECT_FALSE(fs::exists(Seen(*receiver, "/tmp/.checkmodel")));
        // The events file holds only the start line, so any later event, such as a stop or a
        // flash, would make this comparison fail.
        EXPECT_EQ(ReadFile(receiver->Root() + "/.boxsim/events"), "enigma started\n");
    }
    TempDir work{"e2e-guards"};
};

// The header claims a data CRC that the 100000-byte payload is not written to match, so the check
// before any connection must reject the image.
TEST_F(Guards, ADamagedImageIsRefusedWithNothingSent)
{
    StartReceiver(Receiver("127.0.0.171", 3, "sesam"));
    UpdateImageSpec request;
    request.header.modelText = "pra410-flash";
    request.payloadSize = 100000;
    request.dataCrc = 0x1d6acaca;
    const fs::path image = work.Path() / "damaged.img";
    ASSERT_EQ(WriteUpdateImage(image, request), 0);

    TestDesk t("127.0.0.171", "sesam");
    t.op.openFileAnswers.push_back(image);
    EXPECT_EQ(RunUpdate(t.desk), -1);
    const std::string log = t.Log();
    EXPECT_NE(log.find(", the header says 1d6acaca: damaged image: nothing was sent"), std::string::npos) << log;
    // rfind with position 0 only matches at the start of the line, so this fails on any journal
    // entry that begins with "ftp:".
    for (const std::string& line : receiver->JournalLines())
        EXPECT_NE(line.rfind("ftp:", 0), 0u) << "no FTP at all: " << line;
    EXPECT_FALSE(Journalled(*receiver, "telnet:")) << "not even the model check";
    ExpectReceiverUntouched("damaged image");
}

TEST_F(Guards, AnImageTooBigForTmpIsRefusedBeforeTheUploadNamingBothFigures)
{
    // A 1024 KiB /tmp leaves about 1020 KiB free. A 600000-byte payload makes a 600144-byte image,
    // which rounds up to 587 KiB; adding the 512 KiB margin for the flash tool gives 1099 KiB,
    // which is more than is free.
    StartReceiver(Receiver("127.0.0.172", 3, "sesam", "tmp-size 1024\n"));
    TestDesk t("127.0.0.172", "sesam");
    t.state.updateOption = UpdateOption::UpdateOnly;
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash", 600000));
    EXPECT_EQ(RunUpdate(t.desk), -1);
    const std::string log = t.Log();
    // about 1020 KiB free; 600144 bytes of image and the margin need 1099 KiB
    EXPECT_NE(log.find("Error: 127.0.0.172 has 10"), std::string::npos) << log;
    EXPECT_NE(log.find(" KiB free in /tmp, the image needs 1099 KiB (587 KiB and 512 KiB for the flash tool): "
                       "nothing was sent"),
              std::string::npos) << log;
    EXPECT_FALSE(Journalled(*receiver, "STOR /tmp/AutoUpdate.img"));
    ExpectReceiverUntouched("no room");
}

TEST_F(Guards, AnUploadDamagedInFlightIsRemovedBeforeTheGuiStops)
{
    // The receiver flips one byte at offset 100000 of the 200000-byte upload, so the md5sum it
    // computes differs from the desk's, even though the STOR itself succeeds.
    StartReceiver(Receiver("127.0.0.173", 3, "sesam", "ftp-flip-byte 100000\n"));
    TestDesk t("127.0.0.173", "sesam");
    t.state.updateOption = UpdateOption::UpdateOnly;
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash", 200000));
    EXPECT_EQ(RunUpdate(t.desk), -1);
    const std::string log = t.Log();
    EXPECT_NE(log.find("Error: \"/tmp/AutoUpdate.img\" on 127.0.0.173: md5sum "), std::string::npos) << log;
    EXPECT_NE(log.find(": the upload is damaged"), std::string::npos) << log;
    EXPECT_TRUE(t.Logged("# \"/tmp/AutoUpdate.img\" removed from 127.0.0.173")) << log;
    EXPECT_TRUE(Journalled(*receiver, "STOR /tmp/AutoUpdate.img")) << "it was sent";
    EXPECT_FALSE(t.Logged("# Single-upgrade finished"));
    EXPECT_FALSE(Journalled(*receiver, "killall enigma"));
    // The damaged file must be gone from the receiver's /tmp, not merely left unused.
    EXPECT_FALSE(fs::exists(receiver->Root() + "/tmp/AutoUpdate.img"));
    EXPECT_EQ(ReadFile(receiver->Root() + "/.boxsim/events"), "enigma started\n") << "the GUI runs, nothing flashed";
}

TEST_F(Guards, AWipingUpdateSavesTheChannelListsFirstAndKeepsTheFiveNewest)
{
    StartReceiver(Receiver("127.0.0.174", 3, "sesam"));
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(receiver->Root() + kEnigma))
        before[entry.path().filename().string()] = ReadFile(entry.path());
    ASSERT_TRUE(before.count("services") && before.count("userbouquet.favourites.tv") && before.count("config"));
    const fs::path backups = work.Path() / "backups";
    const fs::path mine = backups / "127.0.0.174";
    // Five existing backup folders, so the new backup makes six and the pruning must drop exactly
    // the oldest one.
    for (const char* old : {"2020-01-01_00-00-00", "2020-01-02_00-00-00", "2020-01-03_00-00-00",
                            "2020-01-04_00-00-00", "2020-01-05_00-00-00"})
        fs::create_directories(mine / old);

    TestDesk t("127.0.0.174", "sesam");
    t.state.updateOption = UpdateOption::DefaultSettings;
    t.state.backupRoot = backups.string();
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash", 100000));
    ASSERT_EQ(RunUpdate(t.desk), 0) << t.Log();
    // RunUpdate returns once the flash command has been typed; the halt event marks that the flash
    // script has run its course on the receiver.
    ASSERT_TRUE(WaitForEvent(*receiver, "halt -d0"));
    EXPECT_FALSE(fs::exists(receiver->Root() + "/var/tuxbox")) << "the option wiped /var";

    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(mine))
        kept.push_back(entry.path().filename().string());
    // Folder names sort by their timestamps, so front() is the oldest one kept and back() is the
    // new backup.
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept.front(), "2020-01-02_00-00-00") << "the oldest went";
    const fs::path saved = mine / kept.back();
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(saved.string() + kEnigma))
        after[entry.path().filename().string()] = ReadFile(entry.path());
    // The saved copy must match every file name and every byte of the configuration taken before
    // the update.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(t.Logged("# " + std::to_string(before.size()) + " files of 127.0.0.174 saved in " + saved.string()))
        << t.Log();
    // saved before anything was sent
    const auto& lines = t.op.LogLines();
    // If the backup line is missing, std::find returns end(), which is never less than the other
    // iterator, so the test fails whether the backup line is absent or comes after the upload's
    // start.
    EXPECT_LT(std::find(lines.begin(), lines.end(), "# " + std::to_string(before.size()) + " files of 127.0.0.174 saved in " +
                                                        saved.string()),
              std::find(lines.begin(), lines.end(), "AutoUpdate(127.0.0.174) Start!!!"));
}

TEST_F(Guards, ABackupThatFailsStopsTheUpdateAndLeavesNoFolder)
{
    // transfers break after 300 bytes: the model-check script gets through, a channel
    // list of 1000 bytes does not
    StartReceiver(Receiver("127.0.0.175", 3, "sesam", "ftp-break-after 300\n"));
    // A 1000-byte services file is larger than the 300-byte transfer limit, so fetching it breaks
    // partway while the smaller model-check script still gets through.
    std::ofstream(receiver->Root() + kEnigma + "/services") << std::string(1000, 's');
    TestDesk t("127.0.0.175", "sesam");
    t.state.updateOption = UpdateOption::FactoryReset;
    t.state.backupRoot = (work.Path() / "backups").string();
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash", 100000));
    EXPECT_EQ(RunUpdate(t.desk), -1);
    EXPECT_NE(t.Log().find("Error: the backup of 127.0.0.175 failed: the update stops before anything is sent"),
              std::string::npos) << t.Log();
    EXPECT_FALSE(Journalled(*receiver, "STOR /tmp/AutoUpdate.img"));
    ExpectReceiverUntouched("backup failed");
    std::error_code none;
    // is_empty with an error_code yields false when the folder does not exist, so the second
    // condition accepts the case where no backups folder was ever created.
    EXPECT_TRUE(fs::is_empty(work.Path() / "backups" / "127.0.0.175", none) || !fs::exists(work.Path() / "backups"))
        << "no half backup under a dated name";
}

TEST_F(Guards, ADryRunChecksShowsThePlanAndLeavesTheReceiverAsItWas)
{
    StartReceiver(Receiver("127.0.0.176", 3, "sesam"));
    // The CLI is run after cd into the work directory, where this copy of the model file is
    // placed.
    fs::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    const auto image = MakeImage(work.Path(), "pra410-flash", 100000);
    const auto before = Snapshot(*receiver);
    const std::string cli = "cd " + Quote(work.Path()) + " && " + Quote(BOXDECK_CLI) +
                            " --address 127.0.0.176 --password sesam update --dry-run ";

    const CommandResult run = RunCommand(cli + Quote(image) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // The plan must name the backup, the exact command lines it would type, and what the chosen
    // option does to /var.
    for (const std::string line :
         {"# Dry run for 127.0.0.176: the update would proceed", "#   backup:  the files of /var/tuxbox/config",
          "#   type:    rm /tmp/.enigma; touch /var/etc/.dont_restart_enigma;killall enigma",
          "#   type:    (cd tmp;cp /etc/vorn_arial.fnt .;cp /bin/flashtools.bin .;/tmp/flashtools.bin "
          "AutoUpdate.img;rm -rf /var/*; rm -f /var/.*;/sbin/halt -d0)&",
          "#   then:    Load Default Settings: every file in /var is deleted"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_EQ(run.output.find("Single-upgrade finished"), std::string::npos) << run.output;
    // A byte-for-byte snapshot covers the events file and all other files, so any write made by
    // the dry run shows up here.
    EXPECT_EQ(Snapshot(*receiver), before) << "events and files as they were";
    EXPECT_FALSE(Journalled(*receiver, "STOR /tmp/AutoUpdate.img"));
    EXPECT_FALSE(fs::exists(work.Path() / "backups")) << "a plan makes no backup";

    // An image for a different model must fail the dry run with status 1 and still leave the
    // receiver's snapshot unchanged.
    const CommandResult refused = RunCommand(cli + Quote(MakeImage(work.Path(), "pra400-flash", 1000)) + " 2>&1");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find(" : PRA400 != PRA410"), std::string::npos) << refused.output;
    EXPECT_EQ(Snapshot(*receiver), before);
}

}  // namespace
}  // namespace boxdeck::e2e
