// Multiboot against the emulated receiver running our own tool set: install on each
// location, detection, the automatic search, removal, and the ways an install can fail.
// Assertions look at the receiver's side: its files, its journal, its events.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "multiboot_support.h"
#include "multiboot/multiboot_flows.h"
#include "multiboot/multiboot_output.h"
#include "multiboot/multiboot_waits.h"
#include "receiver/desk_session.h"

namespace boxdeck::e2e {
namespace {

using Multiboot = MultibootTest;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using boxsim::nettest::Quote;

// The three locations are installed one after another on the same receiver, and each install must
// detect its own location.
TEST_F(Multiboot, InstallOnEachLocationThenListWithTheFlashActive)
{
    Start("127.0.0.161");
    for (const StorageLocation location : {StorageLocation::Hdd, StorageLocation::Usb, StorageLocation::Mmc}) {
        const std::string name = location == StorageLocation::Hdd ? "HDD" : location == StorageLocation::Usb ? "USB" : "MMC";
        SCOPED_TRACE(name);
        ASSERT_EQ(Install(location), 0) << desk->Log();
        EXPECT_TRUE(desk->Logged("# MultiBoot Installed in " + name));
        EXPECT_TRUE(desk->Logged("## Detected MultiBoot in " + name));
        EXPECT_THAT(State().firmwareList, ElementsAre("(*) FLASH"));
        EXPECT_EQ(State().multibootStatus, "MultiBoot Installed");
        EXPECT_EQ(State().multibootStatus2, ">>" + name);
        EXPECT_TRUE(State().multiButtons.remove);
        // The format button is offered only on the card.
        EXPECT_EQ(State().multiButtons.mmcFormat, location == StorageLocation::Mmc);
        EXPECT_FALSE(desk->op.busy);
        for (const char* dir : {"bin", "images", "install", "tmp"})
            EXPECT_TRUE(std::filesystem::is_directory(HostRoot(*receiver, location) + "/" + dir)) << dir;
        // Every install places extra_run under the receiver's /var/bin.
        EXPECT_TRUE(std::filesystem::exists(receiver->Root() + "/var/bin/extra_run"));
        // The detection's swap report follows the install, framed.
        EXPECT_EQ(LinesStartingWith(desk->op.LogLines(), kSwapInfoHeader).size() % 2, 0u);
    }
    // The card is mounted afresh before it is listed, half a second ahead.
    const std::vector<std::string> typed = TypedLines(*receiver);
    // The card is remounted by a typed line, and the very next typed line must be the card's
    // listing.
    const auto remount = std::find(typed.begin(), typed.end(),
                                   "umount /mmc;mount -t ext3 /dev/scsi/host0/bus0/target0/lun0/disc /mmc");
    ASSERT_NE(remount, typed.end());
    ASSERT_NE(remount + 1, typed.end());
    EXPECT_EQ(*(remount + 1), "cd /mmc/mboot/bin;./list_images");
    // The mount event shows that the receiver really ran the mount.
    EXPECT_TRUE(WaitForEvent(*receiver, "mount /dev/scsi/host0/bus0/target0/lun0/disc /mmc"));
}

TEST_F(Multiboot, AutoFromUsbFindsTheHardDiskLast)
{
    Start("127.0.0.162");
    ASSERT_EQ(Install(StorageLocation::Hdd), 0) << desk->Log();
    desk->op.ClearLog();
    State().location = StorageLocation::Usb;
    // The search starts at the page's location and goes USB, MMC, then HDD. It stops at the hard
    // disk, where multiboot was found, and enables only the first swap choice.
    EXPECT_EQ(OnMultibootAuto(desk->desk), 0) << desk->Log();
    const std::vector<std::string> log = desk->op.LogLines();
    EXPECT_THAT(LinesStartingWith(log, " Multi -> Position -> "),
                ElementsAre(" Multi -> Position -> USB Set", " Multi -> Position -> MMC Set",
                            " Multi -> Position -> HDD Set"));
    EXPECT_THAT(LinesStartingWith(log, "Error: Not Detected"),
                ElementsAre("Error: Not Detected MultiBoot in USB", "Error: Not Detected MultiBoot in MMC"));
    EXPECT_THAT(LinesStartingWith(log, "## Detected"), ElementsAre("## Detected MultiBoot in HDD"));
    EXPECT_EQ(State().location, StorageLocation::Hdd);
    EXPECT_EQ(State().multibootStatus2, ">>HDD");
    EXPECT_EQ(State().multiButtons.swapChoiceEnabled, (std::array<bool, 3>{true, false, false}));
    EXPECT_THAT(State().firmwareList, ElementsAre("(*) FLASH"));
    EXPECT_EQ(LinesStartingWith(log, kSwapInfoHeader).size(), 2u) << "the swap report of the hard disk";
}

TEST_F(Multiboot, AutoWithNothingInstalledShowsTheStartAgain)
{
    Start("127.0.0.163");
    // When nothing is found the search returns -1 and leaves the page on HDD with the
    // not-installed status.
    EXPECT_EQ(OnMultibootAuto(desk->desk), -1);
    const std::vector<std::string> log = desk->op.LogLines();
    EXPECT_THAT(LinesStartingWith(log, "Error: Not Detected"),
                ElementsAre("Error: Not Detected MultiBoot in HDD", "Error: Not Detected MultiBoot in USB",
                            "Error: Not Detected MultiBoot in MMC"));
    EXPECT_THAT(LinesStartingWith(log, " Multi -> Position -> ").back(), " Multi -> Position -> HDD Set");
    EXPECT_EQ(State().location, StorageLocation::Hdd);
    EXPECT_EQ(State().multibootStatus, "Multiboot not installed");
    EXPECT_EQ(State().multibootStatus2, ">>HDD");
    EXPECT_TRUE(State().multiButtons.mmcFormat) << "a blank card can be formatted";
    EXPECT_FALSE(State().multiButtons.remove);
    // The hard disk's swap report is still asked for; without the tool it has no closing frame.
    EXPECT_EQ(LinesStartingWith(log, kSwapInfoHeader).size(), 1u);
    // The last typed line is the hard disk's swap query, which no tool answered.
    EXPECT_THAT(TypedLines(*receiver).back(), "cd /hdd/mboot/bin;./get_swap");
}

TEST_F(Multiboot, RemovalWaitsUntilTheFlashImageIsActive)
{
    Start("127.0.0.164");
    ASSERT_EQ(Install(StorageLocation::Usb), 0) << desk->Log();
    // An installed image, made active by the tool set itself.
    std::filesystem::create_directories(HostRoot(*receiver, StorageLocation::Usb) + "/images/one/bin");
    CDeskSession session(desk->desk, State().receiverAddress);
    ASSERT_EQ(session.ActivateImage(StorageLocation::Usb, "one", 10), 0) << desk->Log();
    ASSERT_EQ(OnMultibootCheck(desk->desk), 0);
    ASSERT_THAT(State().firmwareList, ElementsAre("FLASH", "(*) one"));

    // While an image other than FLASH is active, the removal is refused on the desk before any
    // line is typed, and the multiboot root stays.
    const std::size_t typedBefore = TypedLines(*receiver).size();
    EXPECT_EQ(OnRemoveMultiboot(desk->desk), -1);
    ASSERT_FALSE(desk->op.messages.empty());
    EXPECT_EQ(desk->op.messages.back().text, "You must change FLASH to (*) FLASH.");
    EXPECT_EQ(TypedLines(*receiver).size(), typedBefore) << "nothing was sent";
    EXPECT_TRUE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Usb)));

    // Making FLASH active again lets the same removal go through.
    ASSERT_EQ(session.ActivateImage(StorageLocation::Usb, "FLASH", 10), 0);
    ASSERT_EQ(OnMultibootCheck(desk->desk), 0);
    EXPECT_EQ(OnRemoveMultiboot(desk->desk), 0) << desk->Log();
    EXPECT_TRUE(desk->Logged("# MultiBoot removed in USB"));
    EXPECT_EQ(State().multibootStatus, "Multiboot not installed");
    EXPECT_THAT(State().firmwareList, IsEmpty());
    EXPECT_FALSE(State().multiButtons.remove);
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Usb)));
    // The removal also deletes extra_run from the receiver.
    EXPECT_FALSE(std::filesystem::exists(receiver->Root() + "/var/bin/extra_run"));
}

TEST_F(Multiboot, InstallWithoutThePackageSaysSoAndSendsNothing)
{
    Start("127.0.0.165");
    // Without the package the install must stop before it connects.
    std::filesystem::remove(work.Path() / kMultibootPackage);
    EXPECT_EQ(Install(StorageLocation::Hdd), -1);
    EXPECT_TRUE(desk->Logged("Error: the multiboot package \"INSTALLMBOOT\" is missing: put it in " +
                             work.Path().string()))
        << desk->Log();
    EXPECT_FALSE(desk->op.busy);
    // No journal line may be a typed telnet line or contain STOR, so nothing was typed and nothing
    // was uploaded.
    for (const std::string& line : receiver->JournalLines())
        EXPECT_EQ(line.rfind("telnet: ", 0) == 0 || line.find("STOR") != std::string::npos, false) << line;
}

TEST_F(Multiboot, AReceiverThatHangsUpDuringTheInstall)
{
    // The receiver hangs up when the install tool is typed.
    Start("127.0.0.166", "drop-on ./install\n");
    EXPECT_EQ(Install(StorageLocation::Hdd), -1);
    EXPECT_TRUE(desk->Logged("Error: SOCKET_ERROR!!!")) << desk->Log();
    EXPECT_EQ(desk->op.LogLines().back(), "Error: the connection to 127.0.0.166 ended during the multiboot install");
    EXPECT_FALSE(desk->Logged("# MultiBoot Installed in HDD"));
    // Even after the hang-up the page must leave the busy state.
    EXPECT_FALSE(desk->op.busy) << "the page host is enabled again";
}

// A receiver that goes quiet after the login, and an installer that reports progress and
// then hangs: the install ends at the bound its package gives, and says what it waited for.
TEST_F(Multiboot, AnInstallThatNeverEndsStopsAtTheBoundOfItsPackage)
{
    // This package's installer prints one progress line and then sleeps far longer than the
    // install may wait.
    const std::filesystem::path hanging = work.Path() / "hanging";
    {
        const std::filesystem::path package = work.Path() / "package";
        std::filesystem::create_directories(package);
        std::ofstream(package / "install") << "#!/bin/sh\necho '# installing'\nexec sleep 600\n";
        std::filesystem::permissions(package / "install", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        ASSERT_EQ(boxsim::nettest::RunCommand("tar czf " + Quote(hanging.string()) + " -C " + Quote(package.string()) +
                                              " install")
                      .status,
                  0);
    }
    // The first receiver goes silent after the login while running the real package. The second
    // runs the hanging installer and must have logged its progress line.
    const struct {
        const char* address;
        const char* faults;
        std::filesystem::path package;
        const char* progress;
    } cases[] = {
        {"127.0.0.167", "silent-after-login\n", BOXDECK_INSTALLMBOOT, nullptr},
        {"127.0.0.169", "", hanging, "# installing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Start(c.address, c.faults);
        // Overwrite is needed because the loop copies a second package over the first.
        std::filesystem::copy_file(c.package, work.Path() / kMultibootPackage,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::uintmax_t bytes = std::filesystem::file_size(c.package);
        // a floor of 1 s and a second for the package's work
        CurrentMultibootWaits().receive = std::chrono::milliseconds(1000);   // the clean-up's wait
        CurrentMultibootWaits().longFloor = std::chrono::milliseconds(1000);
        // The slow rate is tied to the package size so the bound does not depend on how large the
        // package is. The bound is checked before the timing relies on it.
        CurrentMultibootWaits().slowBytesPerSecond = bytes * 8;
        const auto bound = LongStepLimit({bytes, 8});
        ASSERT_GE(bound, std::chrono::milliseconds(1900));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Install(StorageLocation::Hdd), -1);
        const auto took = std::chrono::steady_clock::now() - start;
        // the typing of the login and the line, then the bound
        EXPECT_GE(took, bound);
        EXPECT_LT(took, bound + std::chrono::seconds(8));
        if (c.progress) {
            EXPECT_TRUE(desk->Logged(c.progress)) << desk->Log();
        }
        // The error names the wait in seconds and the step, including the package size as SizeText
        // formats it.
        EXPECT_TRUE(desk->Logged("Error: the receiver sent nothing for 2 s (multiboot install (unpacking and installing "
                                 "the " + SizeText(bytes) + " package))"))
            << desk->Log();
        EXPECT_EQ(desk->op.LogLines().back(),
                  "Error: the connection to " + std::string(c.address) + " ended during the multiboot install");
        EXPECT_FALSE(desk->op.busy);
    }
}

TEST_F(Multiboot, TheCommandLine)
{
    Start("127.0.0.168");
    std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini");
    auto cli = [&](const std::string& arguments) {
        return boxsim::nettest::RunCommand("cd " + Quote(work.Path().string()) + " && " + Quote(BOXDECK_CLI) +
                                           " --address 127.0.0.168 --password sesam " + arguments + " 2>&1");
    };
    // Checking the card before anything is installed fails with status 1.
    const auto notThere = cli("multiboot check --location mmc");
    EXPECT_EQ(notThere.status, 1);
    EXPECT_THAT(notThere.output, HasSubstr("Error: Not Detected MultiBoot in MMC"));
    // Status 2 marks a usage error, because install has no default location.
    EXPECT_EQ(cli("multiboot install").status, 2) << "--location is required";

    const auto installed = cli("multiboot install --location mmc");
    EXPECT_EQ(installed.status, 0) << installed.output;
    EXPECT_THAT(installed.output, HasSubstr("# MultiBoot Installed in MMC"));
    // Starting at USB, the automatic search finds the card, and the output ends with the list.
    const auto found = cli("multiboot auto --location usb");
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_THAT(found.output, HasSubstr("## Detected MultiBoot in MMC\n"));
    EXPECT_TRUE(found.output.ends_with("(*) FLASH\n")) << found.output;

    const auto removed = cli("multiboot remove --location mmc");
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_THAT(removed.output, HasSubstr("# MultiBoot removed in MMC"));
    EXPECT_FALSE(std::filesystem::exists(HostRoot(*receiver, StorageLocation::Mmc)));
    // A second removal finds nothing to remove and fails with status 1.
    const auto nothingLeft = cli("multiboot remove --location mmc");
    EXPECT_EQ(nothingLeft.status, 1);

    std::filesystem::remove(work.Path() / kMultibootPackage);
    // A missing package is a failure with status 1, not a usage error.
    const auto missing = cli("multiboot install --location hdd");
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.output, HasSubstr("\"INSTALLMBOOT\" is missing"));
}

}  // namespace
}  // namespace boxdeck::e2e
