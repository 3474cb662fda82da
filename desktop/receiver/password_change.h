#pragma once
// The "Change" button of the Config page: the receiver's own passwd, typed over telnet.
#include "app/desk.h"

namespace boxdeck {

// Changes the root password of the desk's receiver to the "New Password" box's text; an
// empty one only after the operator's yes. 0 when the receiver's passwd said it changed
// the password (the password box then takes it); -1 when the boxes differ, the operator
// said no, the receiver does not answer, or passwd did not change it (the operator has
// been told).
int OnChangePassword(CDesk& desk);

}  // namespace boxdeck
