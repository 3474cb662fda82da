#pragma once
// Waiting without freezing the window: every wait of a flow is cut into slices of at
// most 50 ms with a pump of the window's pending messages between them.
#include <chrono>

namespace boxdeck {

class IMessagePump {
public:
    virtual ~IMessagePump() = default;
    virtual void PumpPendingMessages() = 0;
};

// The longest a flow may go without pumping.
inline constexpr std::chrono::milliseconds kPumpSlice{50};

// Sleeps `ms` milliseconds, pumping at least every 50 ms (also once when ms is 0 or less).
void PumpingSleep(IMessagePump& pump, int ms);

// A pump that does nothing, for callers without a window (tools, threads).
class CNoPump final : public IMessagePump {
public:
    void PumpPendingMessages() override {}
};

}  // namespace boxdeck
