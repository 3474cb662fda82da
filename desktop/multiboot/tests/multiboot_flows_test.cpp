// The Multi page's flows where they end before or without the receiver: refusals, the
// unreachable receiver, the selection handler and the texts the flows build.
#include <filesystem>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "multiboot/image_flows.h"
#include "multiboot/multiboot_flows.h"
#include "receiver/ftp_transfer.h"
#include "settings/model_catalogue.h"

using namespace boxdeck;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A desk whose probe answers as told and counts its calls. The address is one where no
// telnet or FTP server listens, so a flow that wrongly went on would fail loudly.
struct FlowDesk {
    // The probe handed to CDesk returns this value on every call and counts the calls in probes;
    // most tests keep the default 0, while the unreachable-receiver test passes -1.
    explicit FlowDesk(int probeAnswer = 0) : answer(probeAnswer)
    {
        state.receiverAddress = {127, 0, 0, 1};
    }
    // Keeps only the text of each recorded message box, in the order shown, so a test can match
    // the boxes with ElementsAre and leave captions aside.
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : op.messages)
            texts.push_back(message.text);
        return texts;
    }

    int answer;
    int probes = 0;
    CRecordingOperator op;
    DeskState state;
    ModelCatalogue catalogue;
    // Members are built in declaration order, so op and state exist before ftp takes them, and
    // catalogue and ftp before desk takes all four.
    CFtpTransfer ftp{op, state};
    CDesk desk{state, op, catalogue, ftp, [this](std::string_view, std::string&, IMessagePump&) {
                   ++probes;
                   return answer;
               }};
};

TEST(MultibootFlows, AnUnreachableReceiverLeavesThePageNotInstalled)
{
    // With the probe answering -1 the check fails at the receiver, and each field set below must
    // then be reset by the flow, not merely left as it was.
    FlowDesk d(-1);
    d.state.location = StorageLocation::Usb;
    d.state.firmwareList = {"(*) FLASH", "one"};
    d.state.selectionCaption = " - one";
    d.state.multibootStatus = "MultiBoot Installed";
    d.state.multiButtons.remove = true;
    EXPECT_EQ(OnMultibootCheck(d.desk), -1);
    EXPECT_THAT(d.op.LogLines(), ElementsAre("Error: Failed to connect to the 127.0.0.1"));
    EXPECT_EQ(d.state.multibootStatus, "Multiboot not installed");
    EXPECT_FALSE(d.state.multiButtons.remove);
    EXPECT_THAT(d.state.firmwareList, IsEmpty());
    EXPECT_EQ(d.state.selectionCaption, " - No Select         ");
    EXPECT_FALSE(d.op.busy);

    // The other flows leave the list alone.
    d.state.firmwareList = {"(*) FLASH", "one"};
    // The flash entry is active here, so the removal passes its own check and fails only at the
    // receiver; both list entries survive.
    EXPECT_EQ(OnRemoveMultiboot(d.desk), -1);
    EXPECT_EQ(d.state.firmwareList.size(), 2u);
    EXPECT_FALSE(d.op.busy);
}

TEST(MultibootFlows, InstallNeedsALocationAndThePackage)
{
    FlowDesk d;
    // With no location set, the flow refuses with an "Error" box before it logs or sends anything.
    EXPECT_EQ(OnInstallMultiboot(d.desk), -1);
    ASSERT_EQ(d.op.messages.size(), 1u);
    EXPECT_EQ(d.op.messages[0].text, "Please select a support before the installation");
    EXPECT_EQ(d.op.messages[0].caption, "Error");
    EXPECT_THAT(d.op.LogLines(), IsEmpty());

    // No package in the working directory: said so, and nothing is sent.
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("mboot-flows-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    // The flow looks for the package in the working directory, as its log line names that folder,
    // so the test moves into an empty one.
    std::filesystem::current_path(empty);
    d.state.location = StorageLocation::Mmc;
    const int result = OnInstallMultiboot(d.desk);
    // The result is kept first and the directory restored before any check, so the tests that
    // follow run in the original working directory.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(empty);
    EXPECT_EQ(result, -1);
    EXPECT_THAT(d.op.LogLines(), ElementsAre("Uploading MultiBoot update file",
                                             "Error: the multiboot package \"INSTALLMBOOT\" is missing: put it in " +
                                                 empty.string()));
    EXPECT_FALSE(d.ftp.IsConnected());
    EXPECT_FALSE(d.op.busy);
}

TEST(MultibootFlows, RemovalOnlyWhileTheFlashImageIsActive)
{
    FlowDesk d;
    d.state.location = StorageLocation::Hdd;
    // The active image is "one", not FLASH, so the flow refuses with a message box and leaves the
    // three entries untouched.
    d.state.firmwareList = {"FLASH", "(*) one", "two"};
    EXPECT_EQ(OnRemoveMultiboot(d.desk), -1);
    EXPECT_THAT(d.MessageTexts(), ElementsAre("You must change FLASH to (*) FLASH."));
    EXPECT_EQ(d.state.firmwareList.size(), 3u);
    EXPECT_FALSE(d.op.busy);
}

// Each refusal shows its message and ends before any telnet or FTP traffic.
TEST(ImageFlows, RefusalsBeforeTheReceiver)
{
    // Each case names itself, adjusts the state, runs one flow and gives the only message box
    // expected; a case that sets nothing tests an empty field.
    const struct {
        const char* name;
        std::function<void(DeskState&)> set;
        std::function<int(CDesk&)> run;
        const char* message;
    } cases[] = {
        {"add, empty name", [](DeskState&) {}, OnAddFirmware, "You must type a receiver name"},
        {"add, FLASH", [](DeskState& s) { s.receiverNameForAdd = "FLASH"; }, OnAddFirmware, "FLASH can not be named"},
        {"add, hyphen", [](DeskState& s) { s.receiverNameForAdd = "my-image"; }, OnAddFirmware,
         "You must Insert '1-9', 'a-z', 'A-Z', '_'"},
        {"remove, nothing selected", [](DeskState&) {}, OnRemoveFirmware, "You must select a receiver name"},
        {"remove, active flash", [](DeskState& s) { s.selectedFirmware = "(*) FLASH"; }, OnRemoveFirmware,
         "FLASH can not be removed"},
        {"remove, active image", [](DeskState& s) { s.selectedFirmware = "(*) one"; }, OnRemoveFirmware,
         "Selected(*) receiver name can not be removed"},
        {"rename, flash", [](DeskState& s) { s.selectedFirmware = "FLASH"; s.renameName = "x"; }, OnRenameFirmware,
         "FLASH can not be renamed"},
        {"rename to FLASH", [](DeskState& s) { s.selectedFirmware = "one"; s.renameName = "FLASH"; }, OnRenameFirmware,
         "FLASH can not be renamed"},
        {"rename, active", [](DeskState& s) { s.selectedFirmware = "(*) one"; s.renameName = "x"; }, OnRenameFirmware,
         "Selected(*) receiver name can not be renamed"},
        {"rename, same name", [](DeskState& s) { s.selectedFirmware = "one"; s.renameName = "one"; }, OnRenameFirmware,
         "This Name already exist!!!"},
        {"rename, bad name", [](DeskState& s) { s.selectedFirmware = "one"; s.renameName = "a b"; }, OnRenameFirmware,
         "You must Insert '1-9', 'a-z', 'A-Z', '_'"},
        {"backup, flash", [](DeskState& s) { s.selectedFirmware = "FLASH"; }, OnBackupFirmware,
         "FLASH can not be backed up"},
        {"restore, bad name", [](DeskState& s) { s.restoreName = "../x"; }, OnRestoreFirmware,
         "You must Insert '1-9', 'a-z', 'A-Z', '_'"},
        {"swap of size None", [](DeskState&) {}, OnMakeSwap, "You must select a memory size."},
        // one over the limit the boot menu shows whole
        {"add, 21 characters", [](DeskState& s) { s.receiverNameForAdd = std::string(21, 'W'); }, OnAddFirmware,
         "The name is too long: at most 20 characters"},
        {"rename to 21 characters", [](DeskState& s) { s.selectedFirmware = "one"; s.renameName = std::string(21, 'a'); },
         OnRenameFirmware, "The name is too long: at most 20 characters"},
        {"restore, 21 characters", [](DeskState& s) { s.restoreName = std::string(21, '_'); }, OnRestoreFirmware,
         "The name is too long: at most 20 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh desk per case keeps one case's state and messages out of the next; HDD is set so
        // the refusal comes from the case's own field.
        FlowDesk d;
        d.state.location = StorageLocation::Hdd;
        c.set(d.state);
        EXPECT_EQ(c.run(d.desk), -1);
        // Exactly one box with the case's text; an unconnected ftp and a not-busy operator show
        // the flow stopped before the receiver.
        EXPECT_THAT(d.MessageTexts(), ElementsAre(c.message));
        EXPECT_FALSE(d.ftp.IsConnected());
        EXPECT_FALSE(d.op.busy);
    }
}

// A name check that gets no answer refuses: "mv" onto a name that is taken after all
// would move the image inside the other one. Nothing listens on the desk's address.
TEST(ImageFlows, ANameCheckWithoutAnAnswerRefuses)
{
    FlowDesk d;
    d.state.location = StorageLocation::Mmc;
    d.state.selectedFirmware = "one";
    d.state.renameName = "two";
    // Renaming "one" to "two" first asks the receiver whether "two" exists; the connection fails,
    // the log holds the socket error then the flow's reason, and the rename is refused.
    EXPECT_EQ(OnRenameFirmware(d.desk), -1);
    EXPECT_THAT(d.op.LogLines(), ElementsAre("Error: SOCKET_ERROR!!!",
                                             "Error: the connection to 127.0.0.1 ended during the image check"));
    d.op.ClearLog();
    d.state.receiverNameForAdd = "two";
    EXPECT_EQ(OnAddFirmware(d.desk), -1);
    // The add flow checks the name before asking the operator for an image file, so no file filter
    // was recorded.
    EXPECT_THAT(d.op.fileFilters, IsEmpty()) << "no image was asked for";
    EXPECT_EQ(d.op.LogLines().back(), "Error: the connection to 127.0.0.1 ended during the image check");
}

TEST(ImageFlows, AnsweringNoSendsNothing)
{
    FlowDesk d;
    d.state.location = StorageLocation::Mmc;
    d.state.selectedFirmware = "one";
    // The recording operator's answer to each question makes the flow return -1 before any
    // connection, and both questions are recorded word for word.
    EXPECT_EQ(OnMmcFormat(d.desk), -1);
    EXPECT_EQ(OnSelectFirmware(d.desk), -1);
    EXPECT_THAT(d.op.questions, ElementsAre("Do you want to formating MMC card?",
                                            "Do you want to reboot after changing to one image?"));
    EXPECT_FALSE(d.ftp.IsConnected());
    EXPECT_FALSE(d.op.busy);
}

TEST(ImageFlows, TheSelectionDecidesSelectAndBackup)
{
    // Active entries, marked "(*) ", can't be selected again and FLASH can't be backed up; the
    // caption is " - " plus the entry, cut to 10 characters and "..." when longer, so
    // "abcdefghijk" shows as " - abcdefghij...".
    const struct {
        const char* entry;
        bool select, backup;
        const char* caption;
    } cases[] = {
        {"FLASH", true, false, " - FLASH"},
        {"(*) FLASH", false, false, " - (*) FLASH"},
        {"(*) one", false, true, " - (*) one"},
        {"abcdefghij", true, true, " - abcdefghij"},
        {"abcdefghijk", true, true, " - abcdefghij..."},
    };
    for (const auto& c : cases) {
        FlowDesk d;
        d.state.selectedFirmware = c.entry;
        // A stale backup path is set so the test can see it cleared whenever backup is disabled.
        d.state.backupFileName = "/somewhere";
        // The button starts opposite to the expected value, so the handler must set it in both
        // directions for the check to pass.
        d.state.multiButtons.selectFirmware = !c.select;
        OnFirmwareSelChange(d.desk);
        EXPECT_EQ(d.state.multiButtons.selectFirmware, c.select) << c.entry;
        EXPECT_EQ(d.state.multiButtons.backupFirmware, c.backup) << c.entry;
        EXPECT_EQ(d.state.selectionCaption, c.caption);
        EXPECT_EQ(d.state.backupFileName.empty(), !c.backup) << c.entry;
    }
}

TEST(ImageFlows, BackupPathsOnThePc)
{
    // BackupPcPath joins the folder and "mBoot_<name>.backup" with exactly one slash, whether or
    // not the folder ends in one.
    EXPECT_EQ(BackupPcPath("/", "one"), "/mBoot_one.backup") << "one slash at the root, never two";
    EXPECT_EQ(BackupPcPath("/home/op/", "one"), "/home/op/mBoot_one.backup");
    EXPECT_EQ(BackupPcPath("/home/op", "one"), "/home/op/mBoot_one.backup");
    const std::string twentyNine(29, 'p');
    // A bare 29-character name is shown whole; once any folder precedes it, even just "/", the
    // text becomes ".../" plus the last component.
    EXPECT_EQ(BackupBoxText(twentyNine), twentyNine);
    EXPECT_EQ(BackupBoxText("/" + twentyNine), ".../" + twentyNine);
    EXPECT_EQ(BackupBoxText("/long/folder/" + twentyNine), ".../" + twentyNine);
}

}  // namespace
