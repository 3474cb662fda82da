#pragma once
// The Multi page's flows: where multiboot lives on the receiver (detection, the
// automatic search), its installation from the package "INSTALLMBOOT" and its removal.
// Each takes the desk, tells the operator what happened and returns 0 when it reached
// its success end, -1 otherwise.
#include "app/desk.h"

namespace boxdeck {

// The multiboot package, looked up in the working directory.
inline constexpr char kMultibootPackage[] = "INSTALLMBOOT";
inline constexpr char kReceiverPackagePath[] = "/tmp/install.tar";

inline constexpr char kNotInstalledStatus[] = "Multiboot not installed";
inline constexpr char kInstalledStatus[] = "MultiBoot Installed";
inline constexpr char kNoSelection[] = " - No Select         ";

// Detection at the current location: lists its images into the firmware list, then the
// swap report. 0 when multiboot was found there.
int OnMultibootCheck(CDesk& desk);
// Tries HDD, USB, MMC, HDD... from the current location (HDD when none) until one has
// multiboot; 0 when one had.
int OnMultibootAuto(CDesk& desk);
// Uploads the package and runs its installer at the current location.
int OnInstallMultiboot(CDesk& desk);
// Removes multiboot from the current location; only while the flash image is active.
int OnRemoveMultiboot(CDesk& desk);

}  // namespace boxdeck
