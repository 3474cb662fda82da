#pragma once
// What the Multi page's flows share: the probe step that starts them and the state the
// page is left in when the receiver cannot be reached.
#include <string>

#include "app/desk.h"

namespace boxdeck {

// Takes the controls' current values and probes the receiver. True when it answers; else
// logs "Error: Failed to connect to the A.B.C.D", sets the status "Multiboot not
// installed" and disables "Remove Multiboot" (the detection flows also clear the
// selection caption and the firmware list) and returns false.
bool ProbeMultibootReceiver(CDesk& desk, bool detection);

// The firmware list entry selected when a flow starts: its text as it stands.
const std::string& SelectedEntry(const CDesk& desk);

}  // namespace boxdeck
