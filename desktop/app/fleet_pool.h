#pragma once
// A bounded pool for a fleet: jobs 0..count-1, at most `parallel` at once, each on a
// worker thread; the calling thread waits in slices of 50 ms and runs `onTick` between
// them (to notice a stop request, to keep a window alive). Returns when every job ended.
#include <cstddef>
#include <functional>

namespace boxdeck {

void RunOnPool(std::size_t count, int parallel, const std::function<void(std::size_t job)>& run,
               const std::function<void()>& onTick = {});

}  // namespace boxdeck
