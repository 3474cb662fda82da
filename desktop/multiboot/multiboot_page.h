#pragma once
// What the Multi page's flows share: the probe step that starts them and the state the
// page is left in when the receiver cannot be reached, how a broken connection is said,
// and the check that a new image name is free.
#include <string>
#include <vector>

#include "app/desk.h"

namespace boxdeck {

class CTelnetSession;

// Takes the controls' current values and probes the receiver. True when it answers; else
// logs "Error: Failed to connect to the A.B.C.D", sets the status "Multiboot not
// installed" and disables "Remove Multiboot" (the detection flows also clear the
// selection caption and the firmware list) and returns false.
bool ProbeMultibootReceiver(CDesk& desk, bool detection);

// After a remote step that did not succeed: a broken connection (-2: closed by the
// receiver, or ended after its silence or time limit) is said as "Error: SOCKET_ERROR!!!"
// and a line that names the receiver and the step. Returns whether it was one.
bool ReportLostConnection(CDesk& desk, int result, std::string_view step);

// Removes what a failed flow uploaded (best effort, on a fresh login; said in the log),
// waiting no longer than the multiboot commands' short limit.
void RemoveUploads(CTelnetSession& session, const std::vector<std::string>& paths);

inline constexpr char kNameTaken[] = "This Name already exist!!!";

// Whether no image is called `name` at the location: only the shell's "can't cd to"
// says so. A taken name ("This Name already exist!!!") and a check that could not answer
// (said in the log) refuse what the flow was about to do with the name.
bool ImageNameIsFree(CDesk& desk, CTelnetSession& session, StorageLocation location, const std::string& name);

// The firmware list entry selected when a flow starts: its text as it stands.
const std::string& SelectedEntry(const CDesk& desk);

}  // namespace boxdeck
