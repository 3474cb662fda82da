#pragma once
// How long the multiboot commands wait for the receiver's next chunk. A step as a whole
// ends at the session's multiple of it (CTelnetSession::kStepLimitFactor), even when the
// receiver keeps talking without the marker it waits for.
//
// Steps that run long on the receiver (install, adding, backing up and restoring images,
// swap making, the card format) are bounded by their work: a floor, and the bytes they
// move at a slow receiver's rate. A tool may be silent for most of its work (an image is
// unpacked without a word), so the silence limit is that whole bound.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/desk_state.h"

namespace boxdeck {

class CTelnetSession;

struct MultibootWaits {
    std::chrono::milliseconds receive{30000};
    std::chrono::milliseconds longFloor{60000};
    // A slow receiver's disk and processor: reading, checking, unpacking and writing.
    std::uint64_t slowBytesPerSecond = 256 * 1024;
};

// The limits every multiboot command uses; tests and benchmarks may shorten them.
MultibootWaits& CurrentMultibootWaits();

// The bytes a long step moves, counted as the receiver's tools go through them.
struct StepWork {
    std::uint64_t bytes = 0;
    int passes = 1;
};
// The silence limit of a long step: the floor and the work at the slow rate.
std::chrono::milliseconds LongStepLimit(const StepWork& work);

// What the long steps get through when the flow cannot tell: an image of this size to
// back up, a card of this size to format (mkfs writes its inode tables and journal).
inline constexpr std::uint64_t kLargestImageBytes = 64ull << 20;
inline constexpr std::uint64_t kCardFormatBytes = 64ull << 20;

// The long steps with the size of what they work through, which bounds their waits (the
// operations of CTelnetSession of the same names assume the largest).
// `packageBytes`: the uploaded multiboot package; `imageBytes`: the staged update image;
// `backupBytes`: the uploaded backup file.
int InstallMultiboot(CTelnetSession& session, StorageLocation location, std::uint64_t packageBytes);
int AddImage(CTelnetSession& session, StorageLocation location, std::string_view name, std::uint64_t imageBytes);
int RestoreImage(CTelnetSession& session, StorageLocation location, std::string_view name, std::uint64_t backupBytes);

// "842 KB", "8.0 MiB": a size as the step names say it.
std::string SizeText(std::uint64_t bytes);

}  // namespace boxdeck
