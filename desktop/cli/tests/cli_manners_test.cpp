// boxdeck-cli's manners, as a user meets them: exit status, which stream says what, where
// the remembered receiver is looked for and written, where the password comes from, and
// questions on a terminal. Nothing here reaches a receiver: the only address is this host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_runner.h"
#include "settings/settings_file.h"
#include "update/image_writer.h"
#include "test_folder.h"

namespace boxdeck {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CTestFolder;
using testing::Environment;
using testing::FirstLine;
using testing::RunCli;
using testing::RunCliOnTerminal;

void WriteFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// A user's machine in a folder: the working directory with the catalogue, a home and a
// config folder of its own, and no installed data folder.
class CliUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(Work());
        fs::copy_file(BOXDECK_MODEL_INI, Work() / "model.ini");
    }
    fs::path Work() const { return root.Path() / "work"; }
    fs::path ConfigFile() const { return root.Path() / "config" / "boxdeck" / "Boxdeck.ini"; }
    Environment Env(Environment extra = {}) const
    {
        extra.emplace("HOME", (root.Path() / "home").string());
        extra.emplace("XDG_CONFIG_HOME", (root.Path() / "config").string());
        extra.emplace("BOXDECK_DATADIR", (root.Path() / "nodata").string());
        return extra;
    }
    CliRun Run(const std::vector<std::string>& args, const Environment& extra = {}) const
    {
        return RunCli(Work(), args, Env(extra));
    }
    // The address and password a file holds, as the window would read them.
    static Settings Read(const fs::path& file)
    {
        Settings settings;
        LoadSettings(settings, file);
        return settings;
    }
    static void Remember(const fs::path& file, const std::string& address, const std::string& password)
    {
        fs::create_directories(file.parent_path());
        WriteFile(file, "zentroAuto.IPAddress=" + address + ".\nzentroAuto.Password=" +
                                         ScramblePassword(password) + "\n");
    }

    CTestFolder root;
};

struct MannerCase {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* stream;   // "out" or "err": where the first line is looked for
    const char* firstLine;   // what that stream's first line begins with
};

class CliManners : public CliUser, public ::testing::WithParamInterface<MannerCase> {};

TEST_P(CliManners, ExitStatusStreamAndFirstLine)
{
    const MannerCase& c = GetParam();
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::string& stream = std::string(c.stream) == "out" ? run.out : run.err;
    EXPECT_TRUE(FirstLine(stream).starts_with(c.firstLine))
        << "first line of " << c.stream << ": " << FirstLine(stream) << "\n--- out\n" << run.out << "--- err\n" << run.err;
}

const std::string kNoReceiver = "No receiver given: name it with --address A.B.C.D";

INSTANTIATE_TEST_SUITE_P(
    Table, CliManners,
    ::testing::Values(
        MannerCase{"NoSubcommand", {}, 2, "err", "A subcommand is required: one of header, scan, update"},
        MannerCase{"UnknownSubcommand", {"frobnicate"}, 2, "err", "Unknown subcommand \"frobnicate\""},
        MannerCase{"Help", {"--help"}, 0, "out", "boxdeck-cli: Boxdeck's flows on a terminal."},
        MannerCase{"HelpOfAQuestioningCommand", {"mmc", "format", "--help"}, 0, "out", "format the card"},
        MannerCase{"Version", {"--version"}, 0, "out", "boxdeck-cli "},
        // a network command needs to be told which receiver: never a default address
        MannerCase{"UpdateWithoutReceiver", {"update", "x.img"}, 2, "err", kNoReceiver.c_str()},
        MannerCase{"PasswordWithoutReceiver", {"password", "new"}, 2, "err", kNoReceiver.c_str()},
        MannerCase{"ChannelsWithoutReceiver", {"channels", "backup", "."}, 2, "err", kNoReceiver.c_str()},
        MannerCase{"FlashWithoutReceiver", {"flash", "backup", "var", "."}, 2, "err", kNoReceiver.c_str()},
        MannerCase{"MultibootWithoutReceiver", {"multiboot", "check", "--location", "hdd"}, 2, "err",
                   kNoReceiver.c_str()},
        MannerCase{"RebootWithoutReceiver", {"reboot"}, 2, "err", kNoReceiver.c_str()},
        MannerCase{"SaveWithoutReceiver", {"save"}, 2, "err", kNoReceiver.c_str()},
        MannerCase{"UnreadablePasswordFile", {"--address", "127.0.0.254", "--password-file", "/nonexistent", "save"}, 2,
                   "err", "cannot read the password file /nonexistent"},
        MannerCase{"TwoPasswordSources", {"--password", "a", "--password-file", "model.ini", "save"}, 2, "err",
                   "--password excludes --password-file"},
        // the header of a missing image is not a "wrong image": the file is not there
        MannerCase{"HeaderOfAMissingFile", {"header", "/nonexistent.img"}, 1, "out",
                   "Error: \"/nonexistent.img\": no such file"},
        // the log stays on standard output, the box that says what went wrong on standard error
        MannerCase{"SavedLoginIsALogLine", {"--address", "127.0.0.9", "--password", "p", "save"}, 0, "out",
                   "# Login info Saved"},
        MannerCase{"AQuestionWithoutTerminalNamesYes",
                   {"--address", "127.0.0.254", "--password", "p", "mmc", "format"}, 1, "err",
                   "Question: Do you want to formating MMC card? -> no: there is no terminal to answer on; give --yes"}),
    [](const auto& info) { return std::string(info.param.label); });

// The window started from the menu keeps the receiver in the user's config folder; the
// working directory's file wins, as it always did; -v says which one was read.
TEST_F(CliUser, SettingsFromTheWorkingDirectoryFirstThenTheConfigFolder)
{
    Remember(ConfigFile(), "127.0.0.21", "fromconfig");
    CliRun run = Run({"-v", "save"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("settings: " + ConfigFile().string()), std::string::npos) << run.err;
    EXPECT_EQ(Read(ConfigFile()).password, "fromconfig");

    Remember(Work() / "Boxdeck.ini", "127.0.0.22", "fromwork");
    run = Run({"-v", "--address", "127.0.0.23", "save"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("settings: " + (Work() / "Boxdeck.ini").string()), std::string::npos) << run.err;
    EXPECT_EQ(Read(Work() / "Boxdeck.ini").address, (Ipv4Octets{127, 0, 0, 23}));
    EXPECT_EQ(Read(Work() / "Boxdeck.ini").password, "fromwork");
    EXPECT_EQ(Read(ConfigFile()).address, (Ipv4Octets{127, 0, 0, 21})) << "the file not read stays as it was";
}

// Without any file a save goes where the window from the menu would read it: the config
// folder, made owner-only, the file readable by its owner only.
TEST_F(CliUser, AFirstSaveGoesToTheConfigFolderOwnerOnly)
{
    const CliRun run = Run({"--address", "127.0.0.24", "--password", "sesam", "save"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(Work() / "Boxdeck.ini"));
    EXPECT_EQ(Read(ConfigFile()).address, (Ipv4Octets{127, 0, 0, 24}));
    EXPECT_EQ(fs::status(ConfigFile().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(ConfigFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

struct PasswordCase {
    const char* label;
    std::vector<std::string> args;   // before "save"
    const char* variable;            // $BOXDECK_PASSWORD, or nullptr for unset
    const char* remembered;          // the password in the working directory's file, or nullptr
    const char* expected;
};

class PasswordSources : public CliUser, public ::testing::WithParamInterface<PasswordCase> {};

// The password that reaches the receiver is the one `save` writes.
TEST_P(PasswordSources, CommandLineThenFileThenVariableThenSettings)
{
    const PasswordCase& c = GetParam();
    WriteFile(Work() / "secret", "from-file\r\nsecond line\n");
    if (c.remembered)
        Remember(Work() / "Boxdeck.ini", "127.0.0.25", c.remembered);
    std::vector<std::string> args{"--address", "127.0.0.25"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("save");
    Environment extra;
    if (c.variable)
        extra.emplace("BOXDECK_PASSWORD", c.variable);
    const CliRun run = Run(args, extra);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const fs::path saved = c.remembered ? Work() / "Boxdeck.ini" : ConfigFile();
    EXPECT_EQ(Read(saved).password, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordSources,
    ::testing::Values(PasswordCase{"OptionBeatsAll", {"--password", "opt"}, "var", "ini", "opt"},
                      PasswordCase{"EmptyOptionIsAPassword", {"--password", ""}, "var", "ini", ""},
                      PasswordCase{"FileFirstLine", {"--password-file", "secret"}, "var", "ini", "from-file"},
                      PasswordCase{"VariableBeatsSettings", {}, "var", "ini", "var"},
                      PasswordCase{"SettingsWhenNothingElse", {}, nullptr, "ini", "ini"},
                      PasswordCase{"NoneAndNoTerminalIsEmpty", {}, nullptr, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// On a terminal with no password known it is asked for, and what is typed is not shown.
TEST_F(CliUser, APasswordIsAskedOnTheTerminalWithoutEcho)
{
    const CliRun run = RunCliOnTerminal(Work(), {"--address", "127.0.0.26", "save"}, Env(),
                                        {{"Password for root@127.0.0.26 (empty for none): ", "hidden-word\n"}});
    ASSERT_EQ(run.status, 0) << run.terminal;
    EXPECT_EQ(run.terminal.find("hidden-word"), std::string::npos) << run.terminal;
    EXPECT_EQ(Read(ConfigFile()).password, "hidden-word");
}

struct AnswerCase {
    const char* label;
    const char* typed;
    bool proceeds;
};

class TerminalQuestion : public CliUser, public ::testing::WithParamInterface<AnswerCase> {};

// An update without a catalogue asks before anything is sent; only a yes goes on. The
// receiver is this host, so a yes ends at the FTP connection nobody answers.
TEST_P(TerminalQuestion, OnlyYesGoesOn)
{
    const AnswerCase& c = GetParam();
    fs::remove(Work() / "model.ini");
    UpdateImageSpec image;
    image.header.modelText = "pra410-flash";
    image.payloadSize = 1000;
    ASSERT_EQ(WriteUpdateImage(Work() / "x.img", image), 0);
    const CliRun run = RunCliOnTerminal(Work(), {"--address", "127.0.0.254", "--password", "p", "update", "x.img"},
                                        Env(), {{"Go on without the check? [y/N] ", c.typed}});
    EXPECT_EQ(run.terminal.find("Go on without the check? [y/N] ") != std::string::npos, true) << run.terminal;
    if (c.proceeds) {
        EXPECT_NE(run.terminal.find("# Model Check skipped"), std::string::npos) << run.terminal;
    } else {
        EXPECT_EQ(run.status, 1) << run.terminal;
        EXPECT_NE(run.terminal.find("nothing was sent to 127.0.0.254"), std::string::npos) << run.terminal;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalQuestion,
                         ::testing::Values(AnswerCase{"EmptyLineIsNo", "\n", false},
                                           AnswerCase{"NIsNo", "n\n", false},
                                           AnswerCase{"AnythingElseIsNo", "sure\n", false},
                                           AnswerCase{"EndOfInputIsNo", "\x04", false},
                                           AnswerCase{"YIsYes", "y\n", true},
                                           AnswerCase{"YesInCapitalsIsYes", " YES \n", true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace boxdeck
