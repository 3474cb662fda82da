#pragma once
// The UPDATE button: pick an image, read its header, then update the one receiver of the
// Config page, or every receiver a scan finds from the start address up to host 254.
#include "app/desk.h"

namespace boxdeck {

// The last host of the multi-update range; the Update page shows it in a fixed box.
inline constexpr int kMultiUpdateLastHost = 254;
inline constexpr int kMultiUpdatePauseMs = 2000;

// Runs the update to its end. 0 when it reached its closing lines (single: the receiver
// was updated; multi: the scan found receivers and each was tried), -1 otherwise.
int RunUpdate(CDesk& desk);

}  // namespace boxdeck
