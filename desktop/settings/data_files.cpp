/*
 * Builds the folder lists that shipped data files and settings files are searched in, and resolves
 * a name against them. Data lookups try the working directory, then $BOXDECK_DATADIR, then the
 * built-in data folder. Settings lookups try the working directory, then the per-user config
 * folder, which MakeUserFolder and EnterUserFolder create owner-only. When nothing matches, data
 * lookups fall back to the first folder and settings lookups to the last.
 */
#include "settings/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifndef BOXDECK_DATADIR
// Used only when the build defines no data folder; the environment variable of the same name is
// read separately at run time.
#define BOXDECK_DATADIR "/usr/share/boxdeck"
#endif

namespace boxdeck {

std::vector<std::filesystem::path> InstalledDataFolders()
{
    std::vector<std::filesystem::path> folders;
    // An empty variable counts as unset and adds no folder.
    if (const char* overridden = std::getenv("BOXDECK_DATADIR"); overridden && *overridden)
        folders.emplace_back(overridden);
    folders.emplace_back(BOXDECK_DATADIR);
    return folders;
}

std::filesystem::path FindDataFileIn(std::string_view name, const std::vector<std::filesystem::path>& folders)
{
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        const std::filesystem::path candidate = folder / name;
        // The error is ignored: a folder that cannot be checked is treated like one without the
        // file, and the search goes on.
        if (std::filesystem::exists(candidate, error))
            return candidate;
    }
    // With no folders, the bare name is returned, which is relative to the working directory.
    return folders.empty() ? std::filesystem::path(name) : folders.front() / name;
}

std::filesystem::path FindDataFile(std::string_view name)
{
    std::error_code error;
    // If the working directory cannot be found, "." is used, so the search still starts there.
    std::filesystem::path working = std::filesystem::current_path(error);
    if (error)
        working = ".";
    std::vector<std::filesystem::path> folders{working};
    for (std::filesystem::path& folder : InstalledDataFolders())
        folders.push_back(std::move(folder));
    return FindDataFileIn(name, folders);
}

std::filesystem::path UserFolder()
{
    // Only an absolute path is accepted; a relative XDG_CONFIG_HOME such as "cfg" falls through to
    // $HOME/.config/boxdeck.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config) / "boxdeck";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".config" / "boxdeck";
    return {};
}

int MakeUserFolder(const std::filesystem::path& folder, std::string& why)
{
    if (folder.empty()) {
        why = "neither XDG_CONFIG_HOME nor HOME names a folder";
        return -1;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // Parents get default permissions and their errors are ignored; only the last folder is
        // made with 0700, and EEXIST from mkdir counts as success.
        std::filesystem::create_directories(folder.parent_path(), error);
        // the password is kept in there: nobody else may look in
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            why = folder.string() + ": " + std::strerror(errno);
            return -1;
        }
    }
    return 0;
}

int EnterUserFolder(const std::filesystem::path& folder, std::string& why)
{
    if (MakeUserFolder(folder, why) != 0)
        return -1;
    std::error_code error;
    std::filesystem::current_path(folder, error);
    if (error) {
        why = folder.string() + ": " + error.message();
        return -1;
    }
    return 0;
}

std::vector<std::filesystem::path> SettingsFolders()
{
    std::error_code error;
    std::filesystem::path working = std::filesystem::current_path(error);
    if (error)
        working = ".";
    std::vector<std::filesystem::path> folders{working};
    // Added only when it differs from the working directory, so the same folder is not searched
    // twice.
    if (std::filesystem::path user = UserFolder(); !user.empty() && user != working)
        folders.push_back(std::move(user));
    return folders;
}

std::filesystem::path FindSettingsFileIn(std::string_view name, const std::vector<std::filesystem::path>& folders)
{
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        if (std::filesystem::exists(folder / name, error))
            return folder / name;
    }
    // For example, folders {/work, /home/u/.config/boxdeck} with nothing found give
    // /home/u/.config/boxdeck/Boxdeck.ini.
    return folders.empty() ? std::filesystem::path(name) : folders.back() / name;
}

std::string DataFilePlaces()
{
    std::error_code error;
    std::filesystem::path working = std::filesystem::current_path(error);
    // Follows FindDataFile's order and falls back to "." in the same way.
    std::string places = error ? std::string(".") : working.string();
    for (const std::filesystem::path& folder : InstalledDataFolders())
        places += ", " + folder.string();
    return places;
}

std::vector<std::string> DescribeDataFiles(const std::vector<std::string>& names)
{
    std::vector<std::string> lines;
    for (const std::string& name : names) {
        const std::filesystem::path found = FindDataFile(name);
        std::error_code error;
        // FindDataFile returns a path even for a missing file, so existence is checked again here.
        if (std::filesystem::exists(found, error)) {
            lines.push_back(name + ": " + found.string());
            continue;
        }
        lines.push_back(name + ": missing (looked in " + DataFilePlaces() + ")");
    }
    return lines;
}

}  // namespace boxdeck
