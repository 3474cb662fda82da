// The image flows against the emulated receiver running our tool set: add, select,
// reboot, rename, remove; backup to the PC and restore; swap files; the card format.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "multiboot/image_flows.h"
#include "multiboot/mmc_format_script.h"
#include "multiboot/multiboot_commands.h"
#include "multiboot/multiboot_output.h"
#include "multiboot_support.h"
#include "receiver/desk_session.h"
#include "settings/settings_file.h"

namespace boxdeck::e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives the image tests short helpers that preset the page state and queue the file, folder or
// yes/no answer a flow asks for, then call the flow's handler. Each answer must be queued before
// the handler runs.
class MultibootImages : public MultibootTest {
protected:
    // Installs multiboot at `location` and leaves the page as the detection left it.
    void Installed(const std::string& address, StorageLocation location, const std::string& faults = {})
    {
        // Start boots the receiver with the given faults and creates a fresh desk. Clearing the
        // messages afterwards makes Messages() show only what the flow under test reported.
        Start(address, faults);
        ASSERT_EQ(Install(location), 0) << desk->Log();
        desk->op.messages.clear();
    }
    int Add(const std::string& name, const std::filesystem::path& image)
    {
        // The add flow takes the image name from the page state and the file from the queued
        // open-file answer. In these tests it returns 0 when the image is added and -1 when it is
        // refused.
        State().receiverNameForAdd = name;
        desk->op.openFileAnswers.push_back(image.string());
        return OnAddFirmware(desk->desk);
    }
    void Select(const std::string& entry)
    {
        // Setting the entry alone does not update the page; OnFirmwareSelChange recomputes the
        // buttons and the selection caption from it.
        State().selectedFirmware = entry;
        OnFirmwareSelChange(desk->desk);
    }
    std::vector<std::string> Messages() const
    {
        // Returns the texts of the shown messages in the order they were shown; the titles and
        // kinds are dropped.
        std::vector<std::string> texts;
        for (const auto& message : desk->op.messages)
            texts.push_back(message.text);
        return texts;
    }
    // Returns the boot menu file of the location's multiboot root as the receiver holds it.
    std::string Cfg(StorageLocation location) const { return ReadFile(HostRoot(*receiver, location) + "/.mboot.cfg"); }
};

TEST_F(MultibootImages, AddSelectRebootRenameRemove)
{
    // Uses two images of the receiver's model and one image of another model.
    Installed("127.0.0.171", StorageLocation::Hdd);
    const auto first = MakeRootfsImage(work.Path(), "pra410-flash", "first");
    const auto second = MakeRootfsImage(work.Path(), "pra410-flash", "second");
    const auto otherModel = MakeRootfsImage(work.Path(), "kv400-flash", "other");

    // Each added image is listed after FLASH, which carries the (*) mark because no image has been
    // made active yet.
    ASSERT_EQ(Add("img_A1", first), 0) << desk->Log();
    ASSERT_EQ(Add("img_B0", second), 0) << desk->Log();
    EXPECT_THAT(State().firmwareList, ElementsAre("(*) FLASH", "img_A1", "img_B0"));
    // The tree of the first image is unpacked on the receiver, as its etc/image text shows.
    EXPECT_EQ(ReadFile(HostRoot(*receiver, StorageLocation::Hdd) + "/images/img_A1/etc/image"), "first\n");

    // Counts the typed lines before the refused adds, so the loop below inspects only what those
    // three adds typed.
    const std::size_t typedBefore = TypedLines(*receiver).size();
    // There are three refusals: an image of another model, a name containing '-', and a name that
    // already exists. Each returns -1 and may not run the tool.
    EXPECT_EQ(Add("img_C", otherModel), -1);
    EXPECT_THAT(Messages(), Contains(HasSubstr("The selected file is not used for your receiver")));
    EXPECT_EQ(Add("my-image", first), -1);
    EXPECT_EQ(Add("img_A1", second), -1);
    // Contains checks all the messages, so the order of these two refusals is not tested.
    EXPECT_THAT(Messages(), Contains("You must Insert '1-9', 'a-z', 'A-Z', '_'"));
    EXPECT_THAT(Messages(), Contains("This Name already exist!!!"));
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Hdd) + "/images/img_C"));
    const std::vector<std::string> typed = TypedLines(*receiver);
    for (std::size_t i = typedBefore; i < typed.size(); ++i)
        EXPECT_EQ(typed[i].find("./mboot"), std::string::npos) << "no refused image reached the tool: " << typed[i];

    // Select (answered yes): the boot menu's file names it, the list marks it, the
    // receiver is rebooted and the next flow addresses the next receiver.
    Select("img_B0");
    // Selecting an image that is not active enables the select button and shows the image's name
    // in the caption.
    EXPECT_TRUE(State().multiButtons.selectFirmware);
    EXPECT_EQ(State().selectionCaption, " - img_B0");
    // The select flow asks a yes/no question, so the answer is queued before the handler is
    // called.
    desk->op.yesNoAnswers.push_back(true);
    EXPECT_EQ(OnSelectFirmware(desk->desk), 0) << desk->Log();
    // The boot menu names the chosen image with a timeout of 10. The list moves the mark onto it
    // and places it right after FLASH, ahead of the other image.
    EXPECT_EQ(Cfg(StorageLocation::Hdd), "simages=img_B0\ntimeout=10\n");
    EXPECT_THAT(State().firmwareList, ElementsAre("FLASH", "(*) img_B0", "img_A1"));
    EXPECT_TRUE(WaitForEvent(*receiver, "reboot"));
    EXPECT_TRUE(desk->Logged("# Rebooting(127.0.0.171)!!!"));
    // After the reboot the desk moves on to the next address, here from .171 to .172, and retitles
    // the window. The next line points the desk back at this receiver for the rest of the test.
    EXPECT_EQ(FormatAddress(State().receiverAddress), "127.0.0.172");
    EXPECT_EQ(State().windowCaption, MainWindowCaption(State().receiverAddress));
    State().receiverAddress = Octets("127.0.0.171");

    // Rename the other image, then remove it.
    Select("img_A1");
    // Rename reads the new name from the page state, and the renamed entry keeps its place in the
    // list.
    State().renameName = "renamed_1";
    EXPECT_EQ(OnRenameFirmware(desk->desk), 0) << desk->Log();
    EXPECT_TRUE(desk->Logged("### DON ### Rename \"img_A1\" to \"renamed_1\" !"));
    EXPECT_THAT(State().firmwareList, ElementsAre("FLASH", "(*) img_B0", "renamed_1"));
    // The renamed entry has to be selected again before it can be removed.
    Select("renamed_1");
    EXPECT_EQ(OnRemoveFirmware(desk->desk), 0) << desk->Log();
    EXPECT_TRUE(desk->Logged("### DON ### image renamed_1 successfully removed !"));
    EXPECT_THAT(State().firmwareList, ElementsAre("FLASH", "(*) img_B0"));
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Hdd) + "/images/renamed_1"));
}

// The receiver hangs up as each tool's line is typed: every flow ends with the line that
// names the receiver and the step, and says nothing of success.
TEST_F(MultibootImages, EveryFlowSaysWhereTheConnectionWasLost)
{
    // There is one drop-on fault for each tool the flows below type, so each flow loses the
    // connection at its own step.
    Installed("127.0.0.178", StorageLocation::Hdd,
              "drop-on ./mboot\ndrop-on ./activeboot\ndrop-on rm -rf /hdd/mboot/images\ndrop-on ./backup_image\n"
              "drop-on ./restore_image\ndrop-on ./setupSwap\ndrop-on ./removeSwap\ndrop-on .mmcformat\n"
              "drop-on mv /hdd/mboot/images\ndrop-on rm -rf /hdd/mboot 1\n");
    // A hand-made image gives select, removal, rename and backup an entry to act on, and it has to
    // survive every dropped flow.
    std::filesystem::create_directories(HostRoot(*receiver, StorageLocation::Hdd) + "/images/one/etc");
    const std::filesystem::path image = MakeRootfsImage(work.Path(), "pra410-flash", "two");
    const std::filesystem::path backup = work.Path() / "mBoot_x.backup";
    // The restore flow only needs this file to exist so it can be offered as its open-file answer.
    std::ofstream(backup) << "MBOOT-BACKUP\n";
    // Each case pairs the step name that the last error line must end with and the flow that
    // triggers that step.
    const struct {
        const char* step;
        std::function<int()> flow;
    } cases[] = {
        {"image add", [&] { return Add("two", image); }},
        {"image select",
         [&] {
             Select("one");
             desk->op.yesNoAnswers.push_back(true);
             return OnSelectFirmware(desk->desk);
         }},
        {"image removal",
         [&] {
             Select("one");
             return OnRemoveFirmware(desk->desk);
         }},
        {"image rename",
         [&] {
             Select("one");
             State().renameName = "three";
             return OnRenameFirmware(desk->desk);
         }},
        {"image backup",
         [&] {
             Select("one");
             desk->op.folderAnswers.push_back(work.Path().string());
             return OnBackupFirmware(desk->desk);
         }},
        {"image restore",
         [&] {
             State().restoreName = "three";
             desk->op.openFileAnswers.push_back(backup.string());
             return OnRestoreFirmware(desk->desk);
         }},
        {"swap making",
         [&] {
             // With the location set to Hdd before each case, entry 0 of the choices gets the
             // index of size 8.
             State().swapSizeChoice[0] = SwapSizeIndex(8);
             return OnMakeSwap(desk->desk);
         }},
        {"swap removal", [&] { return OnRemoveSwap(desk->desk); }},
        {"card format",
         [&] {
             desk->op.yesNoAnswers.push_back(true);
             return OnMmcFormat(desk->desk);
         }},
        {"multiboot removal", [&] { return OnRemoveMultiboot(desk->desk); }},
    };
    // Before each case the location is set back to Hdd and detection is rerun on a new connection
    // to refresh the list. The log is then cleared so that back() is the flow's own last line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        State().location = StorageLocation::Hdd;
        ASSERT_EQ(OnMultibootCheck(desk->desk), 0) << desk->Log();
        desk->op.ClearLog();
        EXPECT_EQ(c.flow(), -1);
        // The last line must name the receiver and the step, and no success line may follow it.
        EXPECT_EQ(desk->op.LogLines().back(),
                  std::string("Error: the connection to 127.0.0.178 ended during the ") + c.step)
            << desk->Log();
        EXPECT_TRUE(desk->Logged("Error: SOCKET_ERROR!!!"));
        // The page must leave the busy state even when the connection is lost.
        EXPECT_FALSE(desk->op.busy);
    }
    EXPECT_TRUE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Hdd) + "/images/one"));
    // what the failed add and restore uploaded is gone again
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Hdd) + "/install/box_update.img"));
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Hdd) + "/tmp/mBoot_three.backup"));
}

TEST_F(MultibootImages, RebootAtTheLastAddressGoesOnAtZero)
{
    Start("127.0.1.255");
    EXPECT_EQ(OnRebootReceiver(desk->desk), 0) << desk->Log();
    EXPECT_TRUE(WaitForEvent(*receiver, "reboot"));
    EXPECT_EQ(FormatAddress(State().receiverAddress), "127.0.1.0");
    EXPECT_EQ(State().windowCaption, MainWindowCaption({127, 0, 1, 0}));
}

TEST_F(MultibootImages, BackUpTheActiveImageAndRestoreItUnderANewName)
{
    // This test runs on the USB location, so every path below uses HostRoot with Usb.
    Installed("127.0.0.173", StorageLocation::Usb);
    ASSERT_EQ(Add("keep", MakeRootfsImage(work.Path(), "pra410-flash", "keep")), 0) << desk->Log();
    desk->op.yesNoAnswers.push_back(true);
    Select("keep");
    ASSERT_EQ(OnSelectFirmware(desk->desk), 0) << desk->Log();
    // The select flow moved the desk to the next address, so it is set back here.
    State().receiverAddress = Octets("127.0.0.173");
    ASSERT_THAT(State().firmwareList, ElementsAre("FLASH", "(*) keep"));

    // The active entry: its mark never reaches a command line or a file name.
    Select("(*) keep");
    EXPECT_FALSE(State().multiButtons.selectFirmware);
    EXPECT_TRUE(State().multiButtons.backupFirmware);
    const std::filesystem::path folder = work.Path() / "backups";
    std::filesystem::create_directories(folder);
    // The folder answer ends in a slash, yet the expected PC path has a single separator before
    // mBoot_<image>.backup.
    desk->op.folderAnswers.push_back(folder.string() + "/");
    ASSERT_EQ(OnBackupFirmware(desk->desk), 0) << desk->Log();
    const std::string pcFile = (folder / "mBoot_keep.backup").string();
    EXPECT_TRUE(desk->Logged("## Backup Copy Completed in PC !!!"));
    EXPECT_TRUE(desk->Logged(pcFile));
    // The backup field shows the text that BackupBoxText makes from the PC path.
    EXPECT_EQ(State().backupFileName, BackupBoxText(pcFile));
    // The receiver keeps its own copy under the location's tmp, and the download must match it
    // byte for byte.
    const std::string onReceiver = ReadFile(HostRoot(*receiver, StorageLocation::Usb) + "/tmp/mBoot_keep.backup");
    ASSERT_FALSE(onReceiver.empty());
    EXPECT_EQ(ReadFile(pcFile), onReceiver) << "byte for byte";
    for (const std::string& line : TypedLines(*receiver))
        EXPECT_EQ(line.find("(*)"), std::string::npos) << line;

    State().restoreName = "copy_2";
    desk->op.openFileAnswers.push_back(pcFile);
    EXPECT_EQ(OnRestoreFirmware(desk->desk), 0) << desk->Log();
    EXPECT_TRUE(desk->Logged("## Restore Completed !!!"));
    EXPECT_THAT(State().firmwareList, ElementsAre("FLASH", "(*) keep", "copy_2"));
    // The restored image holds the tree of the kept image, as its etc/image text shows.
    EXPECT_EQ(ReadFile(HostRoot(*receiver, StorageLocation::Usb) + "/images/copy_2/etc/image"), "keep\n");

    // A file that is no backup of ours is refused by the tool, and nothing changes.
    const std::filesystem::path bogus = work.Path() / "bogus.backup";
    std::ofstream(bogus) << "not a backup\n";
    State().restoreName = "bogus";
    desk->op.openFileAnswers.push_back(bogus.string());
    // The tool refuses a file that is not one of its backups. No image folder is created, and a
    // fresh detection shows the list unchanged.
    EXPECT_EQ(OnRestoreFirmware(desk->desk), -1);
    EXPECT_TRUE(desk->Logged("### ERR ###")) << desk->Log();
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Usb) + "/images/bogus"));
    ASSERT_EQ(OnMultibootCheck(desk->desk), 0);
    EXPECT_THAT(State().firmwareList, ElementsAre("FLASH", "(*) keep", "copy_2"));
}

TEST_F(MultibootImages, ABackupDownloadBrokenMidwayLeavesNoFileAndSaysSo)
{
    // Every transfer breaks on this receiver: the package and the image are put in place by hand.
    Start("127.0.0.174", "ftp-break-after 2000\n");
    std::filesystem::copy_file(BOXDECK_INSTALLMBOOT, receiver->Root() + "/tmp/install.tar");
    CDeskSession session(desk->desk, State().receiverAddress);
    ASSERT_EQ(session.InstallMultiboot(StorageLocation::Hdd), 0) << desk->Log();
    // The backup must be larger than the break.
    const std::filesystem::path tree = work.Path() / "big.tree";
    std::filesystem::create_directories(tree);
    {
        std::ofstream noise(tree / "noise", std::ios::binary);
        // A xorshift generator writes 200000 bytes that are hard to compress, so the backup stays
        // larger than the point where the transfer breaks.
        std::uint32_t x = 12345;
        for (int i = 0; i < 200000; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            noise.put(static_cast<char>(x));
        }
    }
    UpdateImageSpec request;
    request.header.modelText = "pra410-flash";
    request.payload.emplace();
    ASSERT_EQ(PackRootFileSystem(tree, *request.payload), 0);
    WriteUpdateImage(HostRoot(*receiver, StorageLocation::Hdd) + "/install/box_update.img", request);
    // AddImage uses the image that is already in the install folder, so no transfer is needed for
    // it.
    ASSERT_EQ(session.AddImage(StorageLocation::Hdd, "big"), 0) << desk->Log();
    State().location = StorageLocation::Hdd;
    ASSERT_EQ(OnMultibootCheck(desk->desk), 0);

    Select("big");
    desk->op.folderAnswers.push_back(work.Path().string());
    // The download breaks, so the flow must fail without reporting completion. It must leave no
    // file whose name contains mBoot_big in the folder, partial or renamed.
    EXPECT_EQ(OnBackupFirmware(desk->desk), -1);
    EXPECT_FALSE(desk->Logged("## Backup Copy Completed in PC !!!")) << desk->Log();
    EXPECT_TRUE(desk->Logged("Error: Backup Copy to PC failed !!!"));
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "mBoot_big.backup"));
    for (const auto& entry : std::filesystem::directory_iterator(work.Path()))
        EXPECT_EQ(entry.path().filename().string().find("mBoot_big"), std::string::npos) << entry.path();
    EXPECT_FALSE(desk->op.busy);
}

TEST_F(MultibootImages, ASwapFileOnEachLocation)
{
    Start("127.0.0.175");
    const struct {
        StorageLocation location;
        const char* swapFile;
    } locations[] = {{StorageLocation::Hdd, "/hdd/swapfile"},
                     {StorageLocation::Usb, "/mnt/usb/swapfile"},
                     {StorageLocation::Mmc, "/mmc/swapfile"}};
    // Each location gets multiboot installed in turn on the same receiver. The swap choice is set
    // through LocationIndex of that location.
    for (const auto& l : locations) {
        SCOPED_TRACE(l.swapFile);
        ASSERT_EQ(Install(l.location), 0) << desk->Log();
        desk->op.ClearLog();
        State().swapSizeChoice[LocationIndex(l.location)] = SwapSizeIndex(8);
        EXPECT_EQ(OnMakeSwap(desk->desk), 0) << desk->Log();
        const std::vector<std::string> made = desk->op.LogLines();
        EXPECT_EQ(made.front(), "# Swap making start....");
        // The swap report is framed by two header lines, and it names the swap file of the
        // location.
        EXPECT_EQ(LinesStartingWith(made, kSwapInfoHeader).size(), 2u);
        EXPECT_THAT(made, Contains(HasSubstr(l.swapFile)));
        EXPECT_THAT(made, Contains(HasSubstr("        "))) << "the report's tabs become eight spaces";
        EXPECT_TRUE(WaitForEvent(*receiver, std::string("swapon ") + l.swapFile));

        desk->op.ClearLog();
        EXPECT_EQ(OnRemoveSwap(desk->desk), 0) << desk->Log();
        // Removing the swap sets that location's size choice back to 0.
        EXPECT_EQ(State().swapSizeChoice[LocationIndex(l.location)], 0);
        EXPECT_TRUE(WaitForEvent(*receiver, std::string("swapoff ") + l.swapFile));
        desk->op.ClearLog();
        // A fresh session asks for the swap report again, which must no longer name the removed
        // file.
        CDeskSession session(desk->desk, State().receiverAddress);
        EXPECT_EQ(session.GetSwapInfo(l.location), 0);
        EXPECT_THAT(desk->op.LogLines(), Not(Contains(HasSubstr(l.swapFile))));
    }
}

TEST_F(MultibootImages, FormatTheCard)
{
    Start("127.0.0.176");
    State().location = StorageLocation::Mmc;
    // The blank card has no multiboot, so the check fails but still enables the format button.
    EXPECT_EQ(OnMultibootCheck(desk->desk), -1);
    EXPECT_TRUE(State().multiButtons.mmcFormat);
    // This folder on the emulated card must be gone after the format.
    std::filesystem::create_directories(receiver->Root() + "/.boxsim/mmccard/old_files");
    desk->op.yesNoAnswers.push_back(true);
    EXPECT_EQ(OnMmcFormat(desk->desk), 0) << desk->Log();
    EXPECT_THAT(desk->op.questions, Contains("Do you want to formating MMC card?"));
    EXPECT_THAT(Messages(), Contains("Card formatted and mounted successfully!!"));
    // The script written to the receiver's tmp must equal kMmcFormatScript exactly.
    EXPECT_EQ(ReadFile(receiver->Root() + "/tmp/.mmcformat"), std::string(kMmcFormatScript));
    for (const char* line : {"### FMT ### Formating card, ext3 filesystem type !",
                             "### MNT ### Mounting card, ext3 filesystem type !",
                             "### DON ### Card formatted and mounted successfully"})
        EXPECT_TRUE(desk->Logged(line)) << line << "\n" << desk->Log();
    EXPECT_FALSE(std::filesystem::exists(receiver->Root() + "/.boxsim/mmccard/old_files"));
    // After formatting, the card is listed again and reported as having no multiboot.
    EXPECT_TRUE(desk->Logged("Error: Not Detected MultiBoot in MMC")) << "the fresh card was listed";
    EXPECT_FALSE(desk->op.busy);
}

TEST_F(MultibootImages, TheCommandLine)
{
    Start("127.0.0.177");
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    // Runs the CLI from the work directory with a fixed address and password, folding stderr into
    // the output.
    auto cli = [&](const std::string& arguments) {
        return boxsim::nettest::RunCommand("cd " + boxsim::nettest::Quote(work.Path().string()) + " && " +
                                           boxsim::nettest::Quote(BOXDECK_CLI) +
                                           " --address 127.0.0.177 --password sesam " + arguments + " 2>&1");
    };
    // Status 2 marks bad arguments: 7 is not one of the offered swap sizes, and the add below is
    // given no image file.
    EXPECT_EQ(cli("swap make 7 --location hdd").status, 2) << "not one of the sizes";
    EXPECT_EQ(cli("image add only_a_name --location hdd").status, 2);
    ASSERT_EQ(cli("multiboot install --location hdd").status, 0);
    const auto image = MakeRootfsImage(work.Path(), "pra410-flash", "cli");
    const auto added = cli("image add cli_1 " + boxsim::nettest::Quote(image.string()) + " --location hdd");
    EXPECT_EQ(added.status, 0) << added.output;
    const auto listed = cli("image list --location hdd");
    EXPECT_EQ(listed.status, 0);
    // The list ends with the active FLASH followed by the image just added.
    EXPECT_TRUE(listed.output.ends_with("(*) FLASH\ncli_1\n")) << listed.output;
    EXPECT_EQ(cli("image rename cli_1 cli_2 --location hdd").status, 0);
    EXPECT_TRUE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Hdd) + "/images/cli_2"));
    // Removing an unknown name gives status 1, a failure rather than a usage error.
    EXPECT_EQ(cli("image remove nothere --location hdd").status, 1);
    EXPECT_EQ(cli("image remove cli_2 --location hdd").status, 0);
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Hdd) + "/images/cli_2"));
    const auto swap = cli("swap make 8 --location hdd");
    EXPECT_EQ(swap.status, 0) << swap.output;
    EXPECT_THAT(swap.output, HasSubstr("/hdd/swapfile"));
    EXPECT_EQ(cli("swap remove --location hdd").status, 0);
    // With no way to answer, the question is logged with the answer "no" and the command ends with
    // status 1.
    const auto unanswered = cli("mmc format");
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_THAT(unanswered.output, HasSubstr("Question: Do you want to formating MMC card? -> no"));
}

}  // namespace
}  // namespace boxdeck::e2e
