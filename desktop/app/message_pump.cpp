/*
 * Sleeps in pieces so the window keeps handling messages while a flow waits.
 */
#include "app/message_pump.h"

#include <algorithm>
#include <thread>

namespace boxdeck {

void PumpingSleep(IMessagePump& pump, int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    // This first pump means a wait of 0 or less still pumps once.
    pump.PumpPendingMessages();
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        // Each sleep is the shorter of the time left and 50 ms, so the wait does not overshoot its
        // end by a whole slice.
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kPumpSlice));
        pump.PumpPendingMessages();
    }
}

}  // namespace boxdeck
