/*
 * Runs the jobs on up to `parallel` worker threads that share one atomic counter. The calling
 * thread polls until every worker has finished.
 */
#include "app/fleet_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/message_pump.h"

namespace boxdeck {

void RunOnPool(std::size_t count, int parallel, const std::function<void(std::size_t job)>& run,
               const std::function<void()>& onTick)
{
    std::atomic<std::size_t> next{0};
    // A parallel of 0 or less still gives one worker, and a count of 0 gives no workers, so the
    // wait loop exits at once.
    const std::size_t pool = std::min(static_cast<std::size_t>(std::max(parallel, 1)), count);
    std::atomic<std::size_t> running{pool};
    auto work = [&] {
        // The atomic post-increment hands each job number to exactly one worker.
        for (std::size_t job = next++; job < count; job = next++)
            run(job);
        --running;
    };
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < pool; ++w)
        workers.emplace_back(work);
    // The jthreads are joined when the vector is destroyed at return, after running has reached
    // zero.
    while (running.load() > 0) {
        if (onTick)
            onTick();
        std::this_thread::sleep_for(kPumpSlice);
    }
}   // the workers are joined as they go

}  // namespace boxdeck
