// boxdeck-cli as a script would run it: exit statuses, output, and a whole update.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "e2e_support.h"

namespace boxdeck::e2e {
namespace {

using boxsim::nettest::CommandResult;
using boxsim::nettest::Quote;
using boxsim::nettest::RunCommand;

class Cli : public ::testing::Test {
protected:
    // Fixture members are built before SetUp, so the TempDir already exists here; each CLI run
    // starts in it, so this copy is the model.ini the CLI finds, and the tests that remove it
    // check the CLI without one.
    void SetUp() override { std::filesystem::copy_file(BOXDECK_MODEL_INI, work.Path() / "model.ini"); }
    // A home of the test's own: the machine's settings never count, and a save without a
    // Boxdeck.ini in the working directory lands in config/boxdeck.
    CommandResult Run(const std::string& arguments, const std::string& prefix = "")
    {
        // The command cds into the test's directory, gives it its own HOME and XDG_CONFIG_HOME,
        // and puts the prefix just before the binary; 2>&1 merges standard error into the captured
        // output, so the searches below see both streams.
        return RunCommand("cd " + Quote(work.Path()) + " && HOME=" + Quote(work.Path() / "home") +
                          " XDG_CONFIG_HOME=" + Quote(work.Path() / "config") + " " + prefix + Quote(BOXDECK_CLI) +
                          " " + arguments + " 2>&1");
    }
    // The file the save subcommand writes under the XDG_CONFIG_HOME that Run sets; tests read it
    // back to check what was remembered.
    std::filesystem::path Remembered() const { return work.Path() / "config" / "boxdeck" / "Boxdeck.ini"; }
    TempDir work{"e2e-cli"};
};

// Every malformed command line exits 2, while --help exits 0, so a script can tell a usage error
// from a failed operation (status 1 in the later tests).
TEST_F(Cli, UsageErrorsExitWithTwo)
{
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("frobnicate").status, 2);
    // 300 is above 255, the largest value an IPv4 octet can hold, so the address is rejected as a
    // usage error.
    EXPECT_EQ(Run("scan 300.1.1.1").status, 2);
    EXPECT_EQ(Run("update x.img --option sometimes").status, 2);
    EXPECT_EQ(Run("header x.img y.img").status, 2);
    EXPECT_EQ(Run("header x.img --bogus").status, 2);
    EXPECT_EQ(Run("--help").status, 0);
}

TEST_F(Cli, AnUnknownSubcommandIsNamedWithTheKnownOnes)
{
    // The global option before the unknown word shows that parsing it does not hide the bad
    // subcommand.
    const CommandResult unknown = Run("--address 127.0.0.1 frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("Unknown subcommand \"frobnicate\""), std::string::npos) << unknown.output;
    for (const char* known : {"header", "scan", "update", "password", "save"})
        EXPECT_NE(unknown.output.find(known), std::string::npos) << known << "\n" << unknown.output;
}

// The global options stand before or after the subcommand, and a password given empty
// replaces the remembered one.
TEST_F(Cli, GlobalOptionsAnywhereAndAnEmptyPasswordOverrides)
{
    // Options given after the subcommand count the same as options given before it.
    const CommandResult first = Run("save --address 127.0.0.9 --password sesam");
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string ini = ReadFile(Remembered());
    EXPECT_NE(ini.find("zentroAuto.IPAddress=127.0.0.9."), std::string::npos) << ini;
    // The first save stores a nonempty password, so the later check for an empty one is a real
    // change.
    EXPECT_EQ(ini.find("zentroAuto.Password=\n"), std::string::npos) << ini;

    // The shell turns '' into an empty argument, so the CLI receives --password with an empty
    // value rather than no value.
    const CommandResult emptied = Run("--password '' save");
    ASSERT_EQ(emptied.status, 0) << emptied.output;
    const std::string after = ReadFile(Remembered());
    // Matching both keys on adjacent lines checks that the remembered address survives while the
    // password alone is emptied.
    EXPECT_NE(after.find("zentroAuto.IPAddress=127.0.0.9.\nzentroAuto.Password=\n"), std::string::npos) << after;
}

TEST_F(Cli, HeaderOfAGoodAndABadImage)
{
    const auto image = MakeImage(work.Path(), "pra410-flash");
    const CommandResult good = Run("header " + Quote(image));
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("PRA410"), std::string::npos) << good.output;

    // Nine bytes are far too short to hold a header, so the CLI must reject the file as an image.
    std::ofstream(work.Path() / "short.img") << "too short";
    const CommandResult bad = Run("header short.img");
    // A bad image is an operational failure, status 1, not a usage error.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("> This is wrong image"), std::string::npos) << bad.output;
}

TEST_F(Cli, SaveThenUpdateUsesTheRememberedReceiver)
{
    CBoxsim receiver(Receiver("127.0.0.141", 3, "sesam"));
    std::string error;
    ASSERT_TRUE(receiver.Start(error)) << error;

    // The update below gives no address or password, so it can only reach this receiver through
    // what this save remembered.
    const CommandResult saved = Run("--address 127.0.0.141 --password sesam save");
    ASSERT_EQ(saved.status, 0) << saved.output;
    EXPECT_NE(saved.output.find("# Login info Saved"), std::string::npos);

    const auto image = MakeImage(work.Path(), "pra410-flash", 100000);
    const CommandResult update = Run("update --option update-only " + Quote(image));
    EXPECT_EQ(update.status, 0) << update.output;
    EXPECT_NE(update.output.find("# Single-upgrade finished"), std::string::npos) << update.output;
    // The receiver's tools keep running after the CLI exits, so the test polls the receiver's
    // event log instead of checking it once.
    EXPECT_TRUE(WaitForEvent(receiver, "halt -d0"));

    const CommandResult refused = Run("password one --confirm two");
    EXPECT_EQ(refused.status, 1);
    // Prepending a newline lets the search require a line start even when the error is the very
    // first line of output.
    EXPECT_NE(("\n" + refused.output).find("\nError: New PASS and Confirmed New PASS not identical..\n"), std::string::npos)
        << refused.output;
    // The error is reported with a single prefix, not "Error: " twice.
    EXPECT_EQ(refused.output.find("Error: Error:"), std::string::npos) << refused.output;
}

TEST_F(Cli, WithoutModelIniAnUpdateNeedsYes)
{
    CBoxsim receiver(Receiver("127.0.0.142", 3, "sesam"));
    std::string error;
    ASSERT_TRUE(receiver.Start(error)) << error;
    std::filesystem::remove(work.Path() / "model.ini");
    const auto image = MakeImage(work.Path(), "pra410-flash", 100000);
    const std::string update = "--address 127.0.0.142 --password sesam update --option update-only " + Quote(image);

    const CommandResult refused = Run(update);
    EXPECT_EQ(refused.status, 1) << refused.output;
    // A position of 0 means the warning is the first thing the CLI prints, before it contacts any
    // receiver.
    EXPECT_EQ(refused.output.find("model.ini is missing: update images cannot be checked against the receivers\n"), 0u)
        << "said first\n" << refused.output;
    EXPECT_NE(refused.output.find("Question: model.ini is missing: the image cannot be checked against the receiver"),
              std::string::npos) << refused.output;
    // After the refusal no image has been uploaded to the receiver's /tmp.
    EXPECT_FALSE(std::filesystem::exists(receiver.Root() + "/tmp/AutoUpdate.img"));

    // The same command with --yes in front goes through, without model.ini, and finishes the
    // update.
    const CommandResult yes = Run("--yes " + update);
    EXPECT_EQ(yes.status, 0) << yes.output;
    EXPECT_NE(yes.output.find("# Single-upgrade finished"), std::string::npos) << yes.output;
}

// The question asked on a terminal and answered yes there: the update goes on to the
// receiver's flash, as --yes would let it.
TEST_F(Cli, AQuestionAnsweredYesOnATerminalGoesOn)
{
    CBoxsim receiver(Receiver("127.0.0.143", 3, "sesam"));
    std::string error;
    ASSERT_TRUE(receiver.Start(error)) << error;
    std::filesystem::remove(work.Path() / "model.ini");
    const auto image = MakeImage(work.Path(), "pra410-flash", 100000);
    // The same HOME and XDG_CONFIG_HOME as Run, so the machine's own settings do not count; the
    // last argument pairs the prompt text with the reply "y" and a newline.
    const boxdeck::testing::CliRun run = boxdeck::testing::RunCliOnTerminal(
        work.Path(), {"--address", "127.0.0.143", "--password", "sesam", "update", "--option", "update-only", image},
        {{"HOME", (work.Path() / "home").string()}, {"XDG_CONFIG_HOME", (work.Path() / "config").string()}},
        {{"Go on without the check? [y/N] ", "y\n"}});
    // run.terminal holds everything shown on the terminal, prompts included, so it serves as the
    // failure message.
    EXPECT_EQ(run.status, 0) << run.terminal;
    EXPECT_NE(run.terminal.find("# Single-upgrade finished"), std::string::npos) << run.terminal;
    EXPECT_TRUE(WaitForEvent(receiver, "halt -d0"));
}

}  // namespace
}  // namespace boxdeck::e2e
