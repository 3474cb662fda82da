// Where the backups before a wiping update go, and which of them are kept.
#include <fstream>

#include <gtest/gtest.h>

#include "settings/tests/test_folder.h"
#include "update/wipe_backup.h"

using namespace boxdeck;
namespace fs = std::filesystem;

TEST(WipeBackup, TheFolderNamesTheReceiverAndTheTime)
{
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 13 December 2026, 05:07:09 local
    // time.
    local.tm_year = 126, local.tm_mon = 11, local.tm_mday = 13, local.tm_hour = 5, local.tm_min = 7, local.tm_sec = 9;
    // A value of -1 lets mktime decide daylight saving, so the local time comes back unchanged.
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // The folder is the root, then the dotted address, then the local time as YYYY-MM-DD_HH-MM-SS.
    EXPECT_EQ(WipeBackupFolder("backups", {192, 168, 1, 20}, when), "backups/192.168.1.20/2026-12-13_05-07-09");
    // A root of "/" gives a single leading slash.
    EXPECT_EQ(WipeBackupFolder("/", {10, 0, 0, 1}, when), "/10.0.0.1/2026-12-13_05-07-09");
    // Only FactoryReset and DefaultSettings wipe /var.
    EXPECT_TRUE(OptionWipesVar(UpdateOption::FactoryReset));
    EXPECT_TRUE(OptionWipesVar(UpdateOption::DefaultSettings));
    EXPECT_FALSE(OptionWipesVar(UpdateOption::UpdateOnly));
}

TEST(WipeBackup, TheFiveNewestAreKeptAndNothingElseIsTouched)
{
    boxdeck::testing::CTestFolder folder;
    // Of these seven dated folders, the five newest by name stay, so the 2024 and 2025 folders go.
    // A _2 suffix still counts as a backup.
    const std::vector<std::string> dated = {
        "2026-12-13_05-00-00", "2025-01-01_00-00-00", "2026-12-13_05-00-00_2", "2026-12-01_10-00-00",
        "2026-12-13_04-59-59", "2026-12-13_06-00-00", "2024-06-30_23-59-59"};
    for (const std::string& name : dated)
        fs::create_directories(folder / name);
    // A folder that has no dated name is left alone.
    fs::create_directories(folder / "my notes");                  // the operator's own
    // A .part folder is neither counted nor deleted.
    fs::create_directories(folder / "2026-12-13_07-00-00.part");  // a backup under way
    // A plain file with a dated name is not a backup either.
    std::ofstream(folder / "2027-01-01_00-00-00") << "a file, not a backup";

    PruneWipeBackups(folder.Path().string(), kWipeBackupsKept);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"2026-12-01_10-00-00", "2026-12-13_04-59-59", "2026-12-13_05-00-00",
                                              "2026-12-13_05-00-00_2", "2026-12-13_06-00-00", "2026-12-13_07-00-00.part",
                                              "2027-01-01_00-00-00", "my notes"}));
}
