#pragma once
// The text behind the receiver's /proc/bus/dbox, kept at <root>/.boxsim/dbox: its second
// line, from the eighth character on, is the model number in decimal ("Model: 3").
#include <string>

namespace boxsim {

// Writes `model` into the second line, keeping the other lines. False when the file
// cannot be written.
bool WriteModelNumber(const std::string& rootDir, int model);

}  // namespace boxsim
