// The network update of one receiver, end to end against the emulated receiver: what
// arrived there, what its tools did, what the operator was told.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_support.h"
#include "update/model_check.h"
#include "update/update_driver.h"

namespace boxdeck::e2e {
namespace {

namespace fs = std::filesystem;

// One run of SingleUpdate: the option the desk is set to, the model text written into the image,
// the model the emulated receiver reports, and the reset event its tools should log after the
// flash.
struct OptionCase {
    UpdateOption option;
    std::string imageModelText;   // model.ini: pra400-flash is PRA400 (model 1), pra410-flash PRA410 (3)
    // This must be the model that imageModelText names, or the update is refused as a mismatch
    // (see ModelMismatchShowsBothNames...).
    int receiverModel;
    // Compared for equality with each reset event in turn, so "" expects neither of them.
    std::string cleanupEvent;     // what the receiver's tools did after the flash, "" for nothing
    std::string name;
};

// The case by its name in test listings, not as a dump of its bytes.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class SingleUpdate : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SingleUpdate, ImageArrivesGuiStopsFlashRunsThenTheOptionsCleanupAndHalt)
{
    const OptionCase& c = GetParam();
    CBoxsim receiver(Receiver("127.0.0.121", c.receiverModel, "sesam"));
    std::string error;
    ASSERT_TRUE(receiver.Start(error)) << error;
    TempDir work("e2e-update");
    const fs::path image = MakeImage(work.Path(), c.imageModelText);

    TestDesk t("127.0.0.121", "sesam");
    t.state.updateOption = c.option;
    // The queued path answers the file dialog that the update opens.
    t.op.openFileAnswers.push_back(image);
    ASSERT_EQ(RunUpdate(t.desk), 0) << t.Log();

    // The whole uploaded file is compared with the image, byte for byte.
    EXPECT_EQ(ReadFile(receiver.Root() + "/tmp/AutoUpdate.img"), ReadFile(image)) << "byte-identical upload";
    // The halt is waited for because the receiver's tools may still be running when RunUpdate
    // returns.
    ASSERT_TRUE(WaitForEvent(receiver, "halt -d0")) << ReadFile(receiver.Root() + "/.boxsim/events");
    const std::string events = ReadFile(receiver.Root() + "/.boxsim/events");
    EXPECT_NE(events.find("enigma stopped"), std::string::npos) << events;
    EXPECT_NE(events.find("flashtools /tmp/AutoUpdate.img ok"), std::string::npos) << events;
    // The first "flashtools" event must come before the halt. The assertion above makes sure the
    // halt is there.
    EXPECT_LT(events.find("flashtools"), events.find("halt -d0"));
    // For each reset event, its presence must match the case. FactoryResetPRA400 expects only
    // "factoryreset 200", FactoryResetPRA410 only "factoryreset 100", and the other cases neither.
    for (const char* reset : {"factoryreset 100", "factoryreset 200"})
        EXPECT_EQ(events.find(reset) != std::string::npos, c.cleanupEvent == reset) << reset << "\n" << events;
    const bool varCleared = !fs::exists(receiver.Root() + "/var/tuxbox");
    // /var/tuxbox is gone only after DefaultSettings. Every other option keeps it.
    EXPECT_EQ(varCleared, c.option == UpdateOption::DefaultSettings);
    // find(...) == 0 means the front display text starts with "done".
    EXPECT_EQ(ReadFile(receiver.Root() + "/.boxsim/display").find("done"), 0u);

    // These lines must appear in this order, with other lines allowed between them.
    // std::string(34, '-') is the closing rule of 34 dashes.
    const std::vector<std::string> expectedInOrder = {
        "# Model Check", "AutoUpdate(127.0.0.121) Start!!!", "  --> \"" + image.string() + "\" upload",
        "# Single-upgrade finished", "# You can close the window of Auto updater",
        "# Wait until \"done\" is shown on the front LED of your receiver", std::string(34, '-')};
    auto from = t.op.LogLines().begin();
    for (const std::string& line : expectedInOrder) {
        // Each search starts at the previous match, so a line found only before its predecessor
        // counts as missing.
        from = std::find(from, t.op.LogLines().end(), line);
        ASSERT_NE(from, t.op.LogLines().end()) << "missing or out of order: " << line << "\n" << t.Log();
    }
    // A successful update shows no message box at all.
    EXPECT_TRUE(t.op.messages.empty());
}

// The lambda gives each instance the case's name in test listings.
INSTANTIATE_TEST_SUITE_P(
    EachOption, SingleUpdate,
    ::testing::Values(OptionCase{UpdateOption::FactoryReset, "pra400-flash", 1, "factoryreset 200", "FactoryResetPRA400"},
                      OptionCase{UpdateOption::FactoryReset, "pra410-flash", 3, "factoryreset 100", "FactoryResetPRA410"},
                      OptionCase{UpdateOption::DefaultSettings, "pra410-flash", 3, "", "DefaultSettings"},
                      OptionCase{UpdateOption::UpdateOnly, "pra410-flash", 3, "", "UpdateOnly"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

class UpdateRefused : public ReceiverTest {
protected:
    // The upload counts as made when the image exists under the receiver's root file system.
    bool Uploaded() const { return fs::exists(receiver->Root() + "/tmp/AutoUpdate.img"); }

    TempDir work{"e2e-refused"};
};

TEST_F(UpdateRefused, ModelMismatchShowsBothNamesRemovesTheScriptAndUploadsNothing)
{
    StartReceiver(Receiver("127.0.0.122", 1, "sesam"));
    TestDesk t("127.0.0.122", "sesam");
    // A PRA420 image against a receiver of model 1, which is PRA400.
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra420-flash"));
    EXPECT_EQ(RunUpdate(t.desk), -1);

    ASSERT_EQ(t.op.messages.size(), 1u) << t.Log();
    // The box names the image's model first, then the receiver's.
    EXPECT_EQ(t.op.messages[0].text, "The selected file is not used for your receiver, \nPlease select the relevant "
                                     "file for your receiver \n : PRA420 != PRA400");
    EXPECT_EQ(t.op.messages[0].caption, "Info");
    // The model check script is gone from the receiver after the refusal.
    EXPECT_FALSE(fs::exists(receiver->Root() + "/tmp/.checkmodel"));
    EXPECT_FALSE(Uploaded());
    EXPECT_FALSE(t.Logged("# Single-upgrade finished"));
}

TEST_F(UpdateRefused, BothModelsUnknownLetTheUpdateGoOn)
{
    // Model 77 and "no-such-flash" are both unknown. The image's model comes out as "NOT SUPPORT",
    // and the update is not refused for that.
    StartReceiver(Receiver("127.0.0.123", 77, "sesam"));
    TestDesk t("127.0.0.123", "sesam");
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "no-such-flash"));
    EXPECT_EQ(RunUpdate(t.desk), 0) << t.Log();
    EXPECT_EQ(t.state.imageModelName, "NOT SUPPORT");
    EXPECT_TRUE(Uploaded());
}

TEST_F(UpdateRefused, WithoutModelIniTheOperatorIsTold)
{
    StartReceiver(Receiver("127.0.0.124", 1, "sesam"));
    // withCatalogue=false gives a desk without model.ini.
    TestDesk t("127.0.0.124", "sesam", /*withCatalogue=*/false);
    t.state.imageModelName = "PRA400";
    // The image's model is preset so that CheckReceiverModel can be called alone, and the box it
    // shows can be checked.
    EXPECT_EQ(CheckReceiverModel(t.desk, t.state.receiverAddress), "NOT SUPPORT");
    ASSERT_FALSE(t.op.messages.empty());
    EXPECT_EQ(t.op.messages[0].text, "model.ini file is wrong!!");
}

TEST_F(UpdateRefused, WithoutModelIniTheOperatorDecidesAndNoIsTheSafeAnswer)
{
    StartReceiver(Receiver("127.0.0.124", 1, "sesam"));
    // "no" first, then "yes": only "yes" goes on to the upload.
    for (const bool answer : {false, true}) {
        TestDesk t("127.0.0.124", "sesam", /*withCatalogue=*/false);
        t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash"));
        t.op.yesNoAnswers.push_back(answer);
        EXPECT_EQ(RunUpdate(t.desk), answer ? 0 : -1) << t.Log();
        ASSERT_EQ(t.op.questions.size(), 1u);
        EXPECT_EQ(t.op.questions[0],
                  "model.ini is missing: the image cannot be checked against the receiver\nGo on without the check?");
        // The question takes the place of the "model.ini file is wrong!!" box that the check alone
        // shows.
        EXPECT_TRUE(t.op.messages.empty()) << "no \"wrong\" box: the question says it";
        EXPECT_EQ(Uploaded(), answer) << t.Log();
    }
}

// A receiver that could not be asked for its model is no mismatch: the box says what failed,
// in the log's words, and nothing else is tried on it.
TEST_F(UpdateRefused, WrongPasswordIsReportedAndNothingUploaded)
{
    StartReceiver(Receiver("127.0.0.125", 1, "sesam"));
    TestDesk t("127.0.0.125", "not-the-password");
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra400-flash"));
    EXPECT_EQ(RunUpdate(t.desk), -1);
    EXPECT_TRUE(t.Logged("Error: Check your IP and PASSWORD again!!!")) << t.Log();
    ASSERT_EQ(t.op.messages.size(), 1u);
    // The box repeats the log line word for word.
    EXPECT_EQ(t.op.messages[0].text, "Error: Check your IP and PASSWORD again!!!");
    EXPECT_EQ(t.op.messages[0].caption, "Error");
    EXPECT_FALSE(Uploaded());
}

TEST_F(UpdateRefused, UnreachableReceiverNeverOpensTheFileDialog)
{
    TestDesk t("127.0.0.126", "sesam");
    // The probe is stubbed to fail, so no receiver is started for this address.
    t.desk.probe = [](std::string_view, std::string&, IMessagePump&) { return -1; };
    EXPECT_EQ(RunUpdate(t.desk), -1);
    EXPECT_TRUE(t.Logged("Error: Failed to connect to the 127.0.0.126"));
    // No file filter was ever set, so the open-file dialog was never asked for.
    EXPECT_TRUE(t.op.fileFilters.empty());
    // The page host is no longer marked busy after the failure.
    EXPECT_FALSE(t.op.busy) << "the page host is enabled again";
}

TEST_F(UpdateRefused, AFlashThatNeverStartedIsNotReportedAsAnUpdate)
{
    // the receiver goes away once the GUI stop command has arrived: the start command never runs
    StartReceiver(Receiver("127.0.0.127", 1, "sesam", "drop-on killall enigma\n"));
    TestDesk t("127.0.0.127", "sesam");
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra400-flash"));
    // The update fails, as the start command never reached the receiver.
    EXPECT_EQ(RunUpdate(t.desk), -1);
    EXPECT_TRUE(t.Logged("Error: the flash update did not start on 127.0.0.127")) << t.Log();
    EXPECT_FALSE(t.Logged("# Single-upgrade finished"));
    // the receiver's /tmp is memory: the image that will not be flashed is taken away
    EXPECT_TRUE(t.Logged("# \"/tmp/AutoUpdate.img\" removed from 127.0.0.127")) << t.Log();
    // The upload was made, then removed by the cleanup logged above.
    EXPECT_FALSE(Uploaded());
    // the stop never ran, so the GUI kept running and is not started twice
    EXPECT_FALSE(t.Logged("# GUI restarted on 127.0.0.127")) << t.Log();
    // Only the boot start of the GUI is recorded, so its stop never ran.
    EXPECT_EQ(ReadFile(receiver->Root() + "/.boxsim/events"), "enigma started\n");
}

// The flash start against receivers that cut or slow the start line: the update counts
// only when the flash runs, and a receiver left without it gets its GUI back.
struct StartFaultCase {
    // The fault script handed to the emulated receiver.
    std::string faults;
    // Whether the flash still runs despite the fault.
    bool flashes;
    std::string name;
};

class FlashStartFault : public ::testing::TestWithParam<StartFaultCase> {};

TEST_P(FlashStartFault, TheOutcomeIsTrueAndAReceiverNotFlashedGetsItsGuiBack)
{
    const StartFaultCase& c = GetParam();
    CBoxsim receiver(Receiver("127.0.0.131", 3, "sesam", c.faults));
    std::string error;
    ASSERT_TRUE(receiver.Start(error)) << error;
    TempDir work("e2e-start-fault");
    TestDesk t("127.0.0.131", "sesam");
    t.state.updateOption = UpdateOption::UpdateOnly;
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash"));
    const int result = RunUpdate(t.desk);
    const std::string eventsFile = receiver.Root() + "/.boxsim/events";

    // The cases that flash end here. The rest check that the receiver was put back.
    if (c.flashes) {
        EXPECT_EQ(result, 0) << t.Log();
        EXPECT_TRUE(t.Logged("# Single-upgrade finished")) << t.Log();
        EXPECT_TRUE(WaitForLine(eventsFile, "halt -d0")) << ReadFile(eventsFile);
        EXPECT_NE(ReadFile(eventsFile).find("flashtools /tmp/AutoUpdate.img ok"), std::string::npos);
        return;
    }
    EXPECT_EQ(result, -1) << t.Log();
    EXPECT_FALSE(t.Logged("# Single-upgrade finished")) << t.Log();
    EXPECT_TRUE(t.Logged("Error: the flash update did not start on 127.0.0.131")) << t.Log();
    EXPECT_TRUE(t.Logged("# \"/tmp/AutoUpdate.img\" removed from 127.0.0.131")) << t.Log();
    EXPECT_TRUE(t.Logged("# GUI restarted on 127.0.0.131")) << t.Log();
    // The GUI started at boot, was stopped for the flash, then was started again by the cleanup.
    EXPECT_EQ(ReadFile(eventsFile), "enigma started\nenigma stopped\nenigma started\n");
    EXPECT_FALSE(fs::exists(receiver.Root() + "/tmp/AutoUpdate.img"));
    // No ".dont_restart_enigma" file is left on the receiver.
    EXPECT_FALSE(fs::exists(receiver.Root() + "/var/etc/.dont_restart_enigma"));
}

// The drop cases cut the session at the flash command or at the halt. The delay cases only slow
// the output and must still count as a flash.
INSTANTIATE_TEST_SUITE_P(
    EachFault, FlashStartFault,
    ::testing::Values(StartFaultCase{"drop-on cd tmp\n", false, "DropOnTheFlashCommand"},
                      StartFaultCase{"drop-on halt -d0\n", false, "DropOnTheHalt"},
                      StartFaultCase{"delay 300\n", true, "EchoInPieces300msApart"},
                      StartFaultCase{"delay 1000\n", true, "EchoInPieces1sApart"}),
    [](const ::testing::TestParamInfo<StartFaultCase>& info) { return info.param.name; });

TEST_F(UpdateRefused, WhenPuttingTheReceiverBackFailsTooTheOperatorIsToldItsGuiIsStopped)
{
    // both the start line and the line that would restart the GUI name the flash tool
    StartReceiver(Receiver("127.0.0.132", 3, "sesam", "drop-on flashtools.bin\n"));
    TestDesk t("127.0.0.132", "sesam");
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash"));
    // The start fails, and the restart that would follow is cut by the same fault.
    EXPECT_EQ(RunUpdate(t.desk), -1);
    EXPECT_TRUE(t.Logged("Error: the flash update did not start on 127.0.0.132")) << t.Log();
    // With the cleanup failed as well, the operator is told the receiver's state and what to do
    // about it.
    EXPECT_TRUE(t.Logged("Error: the GUI of 127.0.0.132 is stopped and \"/tmp/AutoUpdate.img\" may be left there: "
                         "restart the receiver"))
        << t.Log();
    EXPECT_FALSE(t.Logged("# GUI restarted on 127.0.0.132"));
}

TEST_F(UpdateRefused, AnUploadCutShortLeavesNoPartOfTheImage)
{
    // The receiver breaks the FTP transfer after 32768 bytes, so the upload fails partway.
    StartReceiver(Receiver("127.0.0.133", 3, "sesam", "ftp-break-after 32768\n"));
    TestDesk t("127.0.0.133", "sesam");
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash"));
    EXPECT_EQ(RunUpdate(t.desk), -1);
    EXPECT_TRUE(t.Logged("# \"/tmp/AutoUpdate.img\" removed from 127.0.0.133")) << t.Log();
    EXPECT_FALSE(Uploaded());
    // The GUI was never stopped, so the stop comes only after a full upload.
    EXPECT_EQ(ReadFile(receiver->Root() + "/.boxsim/events"), "enigma started\n") << "the GUI was never touched";
}

TEST_F(UpdateRefused, AModelScriptThatCouldNotBeWrittenEndsTheCheck)
{
    // An older script that would pass the check waits on the receiver: it must not run.
    const std::string stale = "#!/bin/sh\necho \">3\"\necho \"### DON ### Model is 3\"\n";
    // The script transfer is refused outright on one address and broken after 100 bytes on the
    // other.
    const std::pair<const char*, const char*> cases[] = {{"127.0.0.134", "ftp-refuse\n"},
                                                         {"127.0.0.136", "ftp-break-after 100\n"}};
    for (const auto& [address, fault] : cases) {
        StartReceiver(Receiver(address, 3, "sesam", fault));
        const std::string script = receiver->Root() + "/tmp/.checkmodel";
        // The stale script is planted and made executable for its owner, so running it would pass
        // the check.
        std::ofstream(script) << stale;
        fs::permissions(script, fs::perms::owner_all);
        TestDesk t(address, "sesam");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CheckReceiverModel(t.desk, t.state.receiverAddress), "NOT SUPPORT") << fault << t.Log();
        // The failed write must end the check quickly, not after a long wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << fault;
        // The update is refused with the transfer's own words, not as a model mismatch.
        t.state.imageModelName = "PRA410";
        EXPECT_EQ(CheckImageForReceiver(t.desk, t.state.receiverAddress), -1) << fault;
        ASSERT_EQ(t.op.messages.size(), 1u) << fault << t.Log();
        // rfind with position 0 tests whether the text starts with the transfer error.
        EXPECT_EQ(t.op.messages[0].text.rfind("Error: writing \"/tmp/.checkmodel\" failed", 0), 0u)
            << t.op.messages[0].text;
        // A telnet line naming .checkmodel would mean the stale script was run.
        for (const std::string& line : receiver->JournalLines())
            EXPECT_FALSE(line.starts_with("telnet:") && line.find(".checkmodel") != std::string::npos)
                << fault << ": the script was run: " << line;
        // The receiver is destroyed before the next case starts another one.
        receiver.reset();
    }
}

TEST_F(UpdateRefused, AnImageTheFlashToolWouldRefuseIsNotSent)
{
    const fs::path zero = work.Path() / "zero.img";
    // A symlink to /dev/zero makes an image of endless zero bytes.
    fs::create_symlink("/dev/zero", zero);
    UpdateImageSpec cut;
    cut.header.modelText = "pra410-flash";
    cut.payloadSize = 1000;
    // The second image is written with a payloadSize different from its dataSize.
    cut.dataSize = 5000;
    const fs::path cutImage = work.Path() / "cut.img";
    ASSERT_EQ(WriteUpdateImage(cutImage, cut), 0);
    for (const fs::path& image : {zero, cutImage}) {
        TestDesk t("127.0.0.135", "sesam");
        // The probe reports the receiver reachable without one running, so only a refusal made
        // before any network step can pass.
        t.desk.probe = [](std::string_view, std::string&, IMessagePump&) { return 0; };
        t.op.openFileAnswers.push_back(image);
        EXPECT_EQ(RunUpdate(t.desk), -1) << image;
        const std::string refusal = "Error: \"" + image.string() + "\" cannot be flashed: ";
        // Only the start of the refusal is fixed, and the reason after the colon may vary.
        EXPECT_TRUE(std::any_of(t.op.LogLines().begin(), t.op.LogLines().end(),
                                [&](const std::string& line) { return line.starts_with(refusal); }))
            << t.Log();
        EXPECT_FALSE(t.Logged("# Model Check")) << "nothing is sent";
    }
}

TEST_F(UpdateRefused, SilentReceiverTimesOutWhileTheWindowKeepsPumping)
{
    // The receiver stops answering once the login is done.
    StartReceiver(Receiver("127.0.0.128", 1, "sesam", "silent-after-login\n"));
    TestDesk t("127.0.0.128", "sesam");
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    Clock::duration longestGap{};
    std::size_t logLinesAtLongestGap = 0;
    // Runs on each pump. It keeps the longest gap between pumps and how many log lines existed
    // when that gap ended.
    t.op.onPump = [&] {
        if (Clock::now() - last > longestGap) {
            longestGap = Clock::now() - last;
            logLinesAtLongestGap = t.op.LogLines().size();
        }
        last = Clock::now();
    };
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra400-flash"));
    EXPECT_EQ(RunUpdate(t.desk), -1);
    EXPECT_TRUE(t.Logged("Error: SOCKET_ERROR!!!")) << t.Log();
    EXPECT_FALSE(Uploaded());
    // The box names the time-out as the log does, then the session's result.
    ASSERT_EQ(t.op.messages.size(), 1u) << t.Log();
    const std::string& box = t.op.messages[0].text;
    // The box starts with the time-out text.
    EXPECT_EQ(box.rfind("Error: the receiver sent nothing for", 0), 0u) << box;
    EXPECT_TRUE(t.Logged(box.substr(0, box.find('\n')))) << box;
    // The first line of the box is also in the log, and the text after the first newline is
    // exactly the session's result.
    EXPECT_EQ(box.substr(box.find('\n') + 1), "Error: SOCKET_ERROR!!!");
    // The waits pump every 50 ms; a wait that did not would hold the window for the whole
    // 30 s receive limit. The bound leaves room for a shared machine's scheduling.
    EXPECT_LT(longestGap, std::chrono::milliseconds(1000)) << "the window froze after log line "
                                                          << logLinesAtLongestGap << "\n" << t.Log();
}

TEST_F(UpdateRefused, OutputInSmallChunksStillYieldsTheModel)
{
    // Output comes in 3-byte pieces, so the model line is split across many reads.
    StartReceiver(Receiver("127.0.0.129", 3, "sesam", "chunk 3\n"));
    TestDesk t("127.0.0.129", "sesam");
    // Model 3 reads as PRA410.
    EXPECT_EQ(CheckReceiverModel(t.desk, t.state.receiverAddress), "PRA410") << t.Log();
    EXPECT_TRUE(t.Logged("### DON ### Model is 3")) << t.Log();
}

}  // namespace
}  // namespace boxdeck::e2e
