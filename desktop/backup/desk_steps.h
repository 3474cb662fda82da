#pragma once
// Steps the backup flows share.
#include "app/desk.h"

namespace boxdeck {

// Probes the receiver. When it does not answer: logs "Error: Failed to connect to the
// a.b.c.d", shows the Multi page as knowing no multiboot (status "Multiboot not
// installed", Remove Multiboot off; with `clearImages` also no selection and an empty
// firmware list) and returns false.
bool ReceiverAnswers(CDesk& desk, const Ipv4Octets& address, bool clearImages);

}  // namespace boxdeck
