#pragma once
// Where the desk finds what it ships beside itself ("model.ini", "INSTALLMBOOT",
// "flashdump.tar.gz"): the working directory first, as always, so a folder of one's own
// overrides what is installed; then the installed data folder (/usr/share/boxdeck).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace boxdeck {

// The folders looked in after the working directory: $BOXDECK_DATADIR when set (a
// package unpacked somewhere else), then the data folder the program was built for.
std::vector<std::filesystem::path> InstalledDataFolders();

// The first of <working directory>/name and <data folder>/name that is there. When
// neither is, the working directory's name, so that the caller's message for a missing
// file names the place an operator would put it.
std::filesystem::path FindDataFile(std::string_view name);

// The same search in the given folders, first match wins (the lookup order as a table).
std::filesystem::path FindDataFileIn(std::string_view name, const std::vector<std::filesystem::path>& folders);

// Where a shipped file is looked for, for a message about one that is missing:
// "<working directory>, <data folder>, ...".
std::string DataFilePlaces();

// One line per shipped file the window uses, "<name>: <path>" or "<name>: missing (looked
// in <places>)", for the log at start.
std::vector<std::string> DescribeDataFiles(const std::vector<std::string>& names);

// The folder a program started from the desktop menu works in, where it keeps
// "Boxdeck.ini": $XDG_CONFIG_HOME/boxdeck, or ~/.config/boxdeck. Empty when neither
// variable names a folder.
std::filesystem::path UserFolder();

// Makes `folder` (owner-only when it has to be made: the password is kept in there).
// 0, or -1 with the reason in `why`.
int MakeUserFolder(const std::filesystem::path& folder, std::string& why);

// Makes `folder` as MakeUserFolder does and makes it the working directory.
// 0, or -1 with the reason in `why`.
int EnterUserFolder(const std::filesystem::path& folder, std::string& why);

// Where boxdeck-cli looks for "Boxdeck.ini": the working directory, then the user folder
// the window started from the menu keeps it in (UserFolder, when there is one).
std::vector<std::filesystem::path> SettingsFolders();

// The first of the folders that holds `name`; when none does, the user folder's `name`
// (the last folder), where a save puts it as the window started from the menu would.
std::filesystem::path FindSettingsFileIn(std::string_view name, const std::vector<std::filesystem::path>& folders);

}  // namespace boxdeck
