#include "app/stop_request.h"

#include <atomic>

namespace boxdeck {
namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop() { g_stopRequested.store(true); }
bool StopRequested() { return g_stopRequested.load(); }
void ClearStopRequest() { g_stopRequested.store(false); }

}  // namespace boxdeck
