#pragma once
// Steps the backup flows share.
#include "app/desk.h"

namespace boxdeck {

// Probes the receiver. When it does not answer: logs "Error: Failed to connect to the
// a.b.c.d", shows the Multi page as knowing no multiboot (status "Multiboot not
// installed", Remove Multiboot off; with `clearImages` also no selection and an empty
// firmware list) and returns false.
bool ReceiverAnswers(CDesk& desk, const Ipv4Octets& address, bool clearImages);

// After a remote step failed with `result`: the session has said why it gave up on a
// silent receiver (an "Error" line since log line `from`), but not that the receiver
// closed the connection, nor what a login result means; this says it.
void SayStepFailed(CDesk& desk, std::size_t from, int result, const Ipv4Octets& address, std::string_view step);

}  // namespace boxdeck
