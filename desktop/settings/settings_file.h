#pragma once
// "Boxdeck.ini": the receiver address and root password the desk remembers between runs.
// Two lines, "zentroAuto.IPAddress=a.b.c.d." and "zentroAuto.Password=<scrambled>".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/desk_state.h"
#include "app/operator.h"
#include "settings/model_catalogue.h"

namespace boxdeck {

inline constexpr char kSettingsFileName[] = "Boxdeck.ini";

// The settings record the main window holds.
struct Settings {
    bool saveRequested = false;           // the writer does nothing until a save was asked for
    Ipv4Octets address{192, 168, 1, 1};   // what the address box shows when the file has none
    std::string password;                 // in clear
    bool addressRead = false;             // a file gave the address (the start value is no receiver's)
    bool passwordRead = false;            // a file gave the password, an empty one too
};

// Reads `file` into `settings`. A missing or unusable file leaves them as they were. The
// lines returned are for the operator at start ("Error: …"): that the file exists but
// could not be read, and why; that the password saved in it cannot be sent to a receiver.
// None for a file that was read and is sound, or that does not exist.
std::vector<std::string> LoadSettings(Settings& settings, const std::filesystem::path& file);

// At start: "Boxdeck.ini" into `settings` from `folder`, and "model.ini" into `catalogue`
// from `folder` or else from the installed data folder (settings/data_files.h). The lines returned tell the operator which file that exists could not be
// used, and why (see LoadSettings); a missing "model.ini" is told when a check needs it.
std::vector<std::string> LoadStartupFiles(Settings& settings, ModelCatalogue& catalogue,
                                          const std::filesystem::path& folder);

// At start: "model.ini" into `catalogue` from `folder` or else from the installed data
// folder; the line returned, if any, says why a file that exists could not be used.
std::vector<std::string> LoadStartupCatalogue(ModelCatalogue& catalogue, const std::filesystem::path& folder);

// Writes the two lines when a save was requested, through a temporary file in the same
// folder that replaces `file` (mode 0600) only once it is complete.
// 0 when written or when no save was requested; -1 when it could not be written, with
// the reason in *whyNot.
int SaveSettings(const Settings& settings, const std::filesystem::path& file, std::string* whyNot = nullptr);

// The "Save" button of the login group: takes the address and password from the
// controls, writes the file, logs the outcome and sets the window caption. 0 when saved,
// -1 when the file could not be written.
int SaveLoginData(DeskState& desk, Settings& settings, COperator& op, const std::filesystem::path& file);

// Writes `text` beside `file` and renames it over `file` once it is complete and synced,
// so a failed write leaves the old file as it was. Owner-only (0600): the settings hold a
// password. 0, or -1 with the reason in *whyNot.
int ReplaceFile(const std::filesystem::path& file, std::string_view text, std::string* whyNot);

// The password as the file stores it: every byte exclusive-or 0xA7 (its own inverse).
std::string ScramblePassword(std::string_view password);

// The main window's caption for a receiver address.
std::string MainWindowCaption(const Ipv4Octets& address);

}  // namespace boxdeck
