#pragma once
// The UPDATE button: pick an image, read its header, then update the one receiver of the
// Config page, or every receiver a scan finds from the start address up to host 254.
#include "app/desk.h"

namespace boxdeck {

// The last host of the multi-update range; the Update page shows it in a fixed box.
inline constexpr int kMultiUpdateLastHost = 254;
inline constexpr int kMultiUpdatePauseMs = 2000;

// Runs the update to its end. 0 when every receiver it tried was flashed (single: the
// receiver; multi: every receiver the scan found, each listed after the closing lines),
// -1 otherwise.
int RunUpdate(CDesk& desk);

// The lines that close a multi update: "# Multi-upgrade finished(found)" and the hints.
void LogMultiClosing(COperator& op, int found);

}  // namespace boxdeck
