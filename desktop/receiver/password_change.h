#pragma once
// The "Change" button of the Config page: the receiver's own passwd, typed over telnet.
#include "app/desk.h"

namespace boxdeck {

// Changes the root password of the desk's receiver to the "New Password" box's text.
// 0 when the receiver took both prompts; -1 when the boxes differ, the receiver does not
// answer or the dialogue failed (the operator has been told).
int OnChangePassword(CDesk& desk);

}  // namespace boxdeck
