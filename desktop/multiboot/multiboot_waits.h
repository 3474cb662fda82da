#pragma once
// How long the multiboot commands wait for the receiver's next chunk. A step as a whole
// ends at the session's multiple of it (CTelnetSession::kStepLimitFactor), even when the
// receiver keeps talking without the marker it waits for. Steps that run long on the
// receiver (install, adding, backing up and restoring images, swap making, the card
// format) use the long limit.
#include <chrono>

namespace boxdeck {

struct MultibootWaits {
    std::chrono::milliseconds receive{30000};
    std::chrono::milliseconds longReceive{600000};
};

// The limits every multiboot command uses; tests and benchmarks may shorten them.
MultibootWaits& CurrentMultibootWaits();

}  // namespace boxdeck
