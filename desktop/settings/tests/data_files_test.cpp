// The order in which the desk looks for what it ships: the working directory wins, the
// installed folder serves when the working directory has none.
#include "settings/data_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_folder.h"

namespace boxdeck {
namespace {

using testing::CTestFolder;

// One row of the table: whether "model.ini" is put in the working folder and in the installed
// folder, and which folder the lookup must return.
struct LookupCase {
    const char* label;
    bool inWorking;
    bool inInstalled;
    const char* expectedFolder;   // "working" or "installed"
};

class DataFileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DataFileLookup, WorkingDirectoryFirstThenInstalledFolder)
{
    const LookupCase& c = GetParam();
    // New temporary folders for every row, so no file from one row reaches the next.
    CTestFolder working, installed;
    if (c.inWorking)
        working.Write("model.ini", "working");
    if (c.inInstalled)
        installed.Write("model.ini", "installed");

    // The working folder comes first in the list, and the test relies on the list's order to
    // decide which file wins.
    const std::filesystem::path found = FindDataFileIn("model.ini", {working.Path(), installed.Path()});

    // Any text other than "working" picks the installed folder.
    const CTestFolder& expected = std::string(c.expectedFolder) == "working" ? working : installed;
    EXPECT_EQ(found, expected.Path() / "model.ini");
}

// The lambda turns each row's label into its test name, so labels must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, DataFileLookup,
                         ::testing::Values(LookupCase{"BothWorkingWins", true, true, "working"},
                                           LookupCase{"OnlyWorking", true, false, "working"},
                                           LookupCase{"OnlyInstalled", false, true, "installed"},
                                           // the caller's "missing" message then names the working folder
                                           LookupCase{"NeitherNamesTheWorkingFolder", false, false, "working"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The variable is set around a single call and removed at once. There must be exactly two folders,
// the variable's first; the built-in path is not checked.
TEST(DataFileLookup, EnvironmentFolderComesBeforeTheBuiltInOne)
{
    CTestFolder unpacked;
    ::setenv("BOXDECK_DATADIR", unpacked.Path().c_str(), 1);
    const auto folders = InstalledDataFolders();
    ::unsetenv("BOXDECK_DATADIR");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders.front(), unpacked.Path());
}

struct SettingsCase {
    const char* label;
    bool inWorking;
    bool inUser;
    const char* expectedFolder;   // "working" or "user"
};

class SettingsLookup : public ::testing::TestWithParam<SettingsCase> {};

// boxdeck-cli's "Boxdeck.ini": the working directory's wins; the user folder's serves, and
// is where a first save goes, as the window started from the menu keeps it there.
TEST_P(SettingsLookup, WorkingDirectoryFirstThenUserFolder)
{
    const SettingsCase& c = GetParam();
    CTestFolder working, user;
    if (c.inWorking)
        working.Write("Boxdeck.ini", "working");
    if (c.inUser)
        user.Write("Boxdeck.ini", "user");
    // When neither folder has the file, the user folder's path is expected, unlike the data
    // lookup.
    const CTestFolder& expected = std::string(c.expectedFolder) == "working" ? working : user;
    EXPECT_EQ(FindSettingsFileIn("Boxdeck.ini", {working.Path(), user.Path()}), expected.Path() / "Boxdeck.ini");
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLookup,
                         ::testing::Values(SettingsCase{"BothWorkingWins", true, true, "working"},
                                           SettingsCase{"OnlyWorking", true, false, "working"},
                                           SettingsCase{"OnlyUser", false, true, "user"},
                                           SettingsCase{"NeitherNamesTheUserFolder", false, false, "user"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Where the user folder is: $XDG_CONFIG_HOME first, else ~/.config; without either the
// working directory is the only place.
TEST(SettingsLookup, FoldersFollowTheEnvironment)
{
    // afterWorking is what SettingsFolders must return after its first entry, which is always the
    // working directory.
    struct Case {
        const char* xdg;    // nullptr: unset
        const char* home;
        std::vector<std::filesystem::path> afterWorking;
    };
    // A relative XDG_CONFIG_HOME is passed over for HOME. With both variables unset, the list
    // holds only the working directory.
    const Case cases[] = {
        {"/x/config", "/x/home", {"/x/config/boxdeck"}},
        {nullptr, "/x/home", {"/x/home/.config/boxdeck"}},
        {"relative", "/x/home", {"/x/home/.config/boxdeck"}},   // not a folder name to trust
        {nullptr, nullptr, {}},
    };
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied now, since later setenv calls may overwrite the text that getenv returned.
    const std::string xdgBefore = savedXdg ? savedXdg : "", homeBefore = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        std::vector<std::filesystem::path> folders = SettingsFolders();
        ASSERT_FALSE(folders.empty());
        EXPECT_EQ(folders.front(), std::filesystem::current_path());
        folders.erase(folders.begin());
        EXPECT_EQ(folders, c.afterWorking) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
    savedXdg ? ::setenv("XDG_CONFIG_HOME", xdgBefore.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", homeBefore.c_str(), 1) : ::unsetenv("HOME");
}

// "deep" does not exist yet, so EnterUserFolder must create every missing parent as well as enter
// the folder.
TEST(UserFolder, MadeOwnerOnlyAndEntered)
{
    CTestFolder config;
    const std::filesystem::path before = std::filesystem::current_path();
    std::string why;
    const std::filesystem::path folder = config.Path() / "deep" / "boxdeck";
    ASSERT_EQ(EnterUserFolder(folder, why), 0) << why;
    const std::filesystem::path entered = std::filesystem::current_path();
    // The old directory is restored before any check, so a failed check does not leave the process
    // inside the temporary folder.
    std::filesystem::current_path(before);
    EXPECT_EQ(entered, folder);
    // Masking with perms::all drops the special bits; the folder must be exactly owner read, write
    // and search.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // An empty path is refused with -1.
    EXPECT_EQ(EnterUserFolder({}, why), -1);
}

}  // namespace
}  // namespace boxdeck
