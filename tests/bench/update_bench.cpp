// How close a single network update stays to the rhythm the receivers need: an 8 MiB
// image to the emulated receiver, wall time against the floor made of the prescribed
// pauses (20 ms per typed character and line feed, 20 ms per 8192-byte FTP chunk, the
// login's and the flash start's fixed waits). Prints figures; fails nothing. Needs root.
#include <chrono>
#include <cstdio>

#include "bench/bench_floor.h"
#include "update/update_driver.h"

using namespace boxdeck;
using namespace boxdeck::bench;
using namespace boxdeck::e2e;

int main(int argc, char** argv)
{
    const std::uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 8) << 20;
    const std::string password = "bench";
    CBoxsim receiver(Receiver("127.0.0.151", 3, password));
    std::string error;
    if (!receiver.Start(error)) {
        std::fprintf(stderr, "boxsim: %s\n", error.c_str());
        return 1;
    }
    TempDir work("update-bench");
    const auto image = MakeImage(work.Path(), "pra410-flash", size);

    TestDesk t("127.0.0.151", password);
    t.state.updateOption = UpdateOption::UpdateOnly;
    t.op.openFileAnswers.push_back(image);
    using Clock = std::chrono::steady_clock;
    const CPumpGapWatch pumps(t.op);
    const auto start = Clock::now();
    const int result = RunUpdate(t.desk);
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    // Two sessions (model check, flash start), the typed command lines the shell got,
    // the model script's one chunk, the image's chunks, the fixed waits (10 ms before the
    // script, 40 + 20 ms around the flash start).
    const double typedMs = TypedMs(receiver);
    const std::uint64_t fileSize = std::filesystem::file_size(image);
    const double chunksMs = ChunksMs(fileSize);
    const double floorMs = 2 * LoginFloorMs(password) + typedMs + chunksMs + 10 + 40 + 20;

    std::printf("single update of a %.1f MiB image to boxsim: result %d\n", fileSize / 1048576.0, result);
    std::printf("  wall time        %8.0f ms\n", wallMs);
    std::printf("  floor            %8.0f ms  (typed %0.f, chunks %.0f, logins and fixed waits %.0f)\n", floorMs,
                typedMs, chunksMs, floorMs - typedMs - chunksMs);
    std::printf("  ratio            %8.3f     (aim: at most 1.05)\n", wallMs / floorMs);
    std::printf("  longest pump gap %8.1f ms  (aim: under 50 ms)\n", pumps.LongestMs());
    return 0;
}
