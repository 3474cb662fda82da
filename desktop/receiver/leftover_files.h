#pragma once
// Files this program leaves on a receiver while a flow runs (an uploaded image, a script,
// an archive) must not stay there when the flow ends. This removes them on a fresh
// connection, best effort, and says in the log what was removed and what could not be:
// a clean-up that did not run is said, never hidden.
#include <string>
#include <vector>

#include "receiver/telnet_session.h"

namespace boxdeck {

// Removes `paths` (absolute paths of our own files; "*" may stand for part of a name)
// from the receiver of `session`, which logs in afresh and closes again. Logs
// "# Removed from the receiver: PATHS" when the receiver has none of them left, else an
// "Error: ..." line naming the receiver, what is left and why. 0 every path is gone; -1
// some are left, or a path is not one of ours (nothing is sent then); -2 or -3 as
// Login() or the read said.
int RemoveReceiverFiles(CTelnetSession& session, const std::vector<std::string>& paths);

}  // namespace boxdeck
