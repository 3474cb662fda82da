#pragma once
// Before an update option that wipes /var ("Factory reset", "Load Default Settings"):
// the receiver's channel lists and settings are saved on the PC, in
// "<root>/<address>/<date-time>/" with the receiver's paths below it, and the five newest
// such folders per receiver are kept.
#include <chrono>
#include <string>
#include <vector>

#include "app/desk.h"

namespace boxdeck {

inline constexpr int kWipeBackupsKept = 5;
// The receiver's folders whose files are saved: the GUI's settings and, in "enigma",
// the channel lists (services*, *bouquet*) beside its other settings.
inline const std::vector<std::string> kWipeBackupFolders = {"/var/tuxbox/config", "/var/tuxbox/config/enigma"};

// Does the option wipe /var?
bool OptionWipesVar(UpdateOption option);

// "<root>/<a.b.c.d>/<YYYY-MM-DD_HH-MM-SS>" in local time.
std::string WipeBackupFolder(const std::string& root, const Ipv4Octets& address,
                             std::chrono::system_clock::time_point when);

// Removes the oldest dated folders in `receiverFolder` beyond `keep`; other entries stay.
void PruneWipeBackups(const std::string& receiverFolder, int keep);

// Downloads the files into a new dated folder under desk.state.backupRoot. 0 with the
// folder named in the log and in `folder`; -1 when anything could not be saved (nothing
// is left under the dated name then).
int BackupBeforeWipe(CDesk& desk, const Ipv4Octets& address, std::string& folder);

}  // namespace boxdeck
