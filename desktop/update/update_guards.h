#pragma once
// The update's guards between the model check and the flash start: room for the image,
// the channel lists saved before /var is wiped, the upload verified; and the dry run,
// which stops after the checks with the plan.
#include <string>

#include "app/desk.h"
#include "update/upload_guards.h"

namespace boxdeck {

// After the model check, before the upload: the room in /tmp and, for an option that
// wipes /var (unless the operator turned it off), the backup. 0 go on; -1 (or a session
// failure) stop: the log says why and the model-check script has been removed again.
int GuardBeforeUpload(CDesk& desk, const std::string& imagePath, const Ipv4Octets& address);

// The dry run's end for one receiver that passed every check: the plan in the log, the
// model-check script removed. 0.
int ShowUpdatePlan(CDesk& desk, const std::string& imagePath, const Ipv4Octets& address);

// The receiver's model-check script taken away again after a flow that stops early.
void RemoveCheckScript(CDesk& desk, const Ipv4Octets& address);

}  // namespace boxdeck
