// How close a flash backup ALL of the emulated receiver's 8 MiB flash stays to the rhythm
// the receivers need: wall time against the floor made of the download at the pacing
// ceiling (one 8192-byte chunk per 20 ms, 400 KiB/s) and the prescribed pauses (20 ms per
// typed character and line feed, the logins' waits, the package's upload chunks, the wait
// before the model script is written). What the receiver itself spends (the dump tool, the shell) is above
// the floor. Prints figures; fails nothing. Needs root.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "backup/backup_flows.h"
#include "bench/bench_floor.h"

using namespace boxdeck;
using namespace boxdeck::bench;
using namespace boxdeck::e2e;
namespace fs = std::filesystem;

int main()
{
    const std::string password = "bench";
    CBoxsim receiver(Receiver("127.0.0.152", 3, password));
    std::string error;
    if (!receiver.Start(error)) {
        std::fprintf(stderr, "boxsim: %s\n", error.c_str());
        return 1;
    }
    TempDir work("flash-backup-bench");
    fs::copy_file(BOXDECK_FLASHDUMP_PACKAGE, work.Path() / kFlashDumpPackage);
    const fs::path saved = work.Path() / "saved";
    fs::create_directories(saved);
    const fs::path before = fs::current_path();
    fs::current_path(work.Path());

    TestDesk t("127.0.0.152", password);
    t.state.backupOption = FlashBackupOption::All;
    t.op.folderAnswers.push_back(saved.string());
    using Clock = std::chrono::steady_clock;
    const CPumpGapWatch pumps(t.op);
    const auto start = Clock::now();
    const int result = BackupFlash(t.desk);
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    fs::current_path(before);

    // Four sessions (model check, dump, size, clean-up), the typed lines the shell got,
    // the download's chunks, the package's upload, the 10 ms before the model script is
    // written.
    const double typedMs = TypedMs(receiver);
    const fs::path backup = saved / "PRA410.all";
    std::error_code missing;
    const std::uintmax_t size = fs::file_size(backup, missing);
    const double downloadMs = ChunksMs(missing ? 0 : size);
    const double uploadsMs = ChunksMs(fs::file_size(work.Path() / kFlashDumpPackage));
    const double fixedMs = 4 * LoginFloorMs(password) + 10;
    const double floorMs = downloadMs + typedMs + uploadsMs + fixedMs;

    std::printf("flash backup ALL of boxsim's 8 MiB flash: result %d, %.0f bytes downloaded\n", result,
                static_cast<double>(size));
    std::printf("  wall time        %8.0f ms\n", wallMs);
    std::printf("  floor            %8.0f ms  (download %.0f, typed %.0f, uploads %.0f, logins and fixed waits %.0f)\n",
                floorMs, downloadMs, typedMs, uploadsMs, fixedMs);
    std::printf("  ratio            %8.3f     (aim: at most 1.05)\n", wallMs / floorMs);
    std::printf("  longest pump gap %8.1f ms  (aim: under 50 ms)\n", pumps.LongestMs());
    return 0;
}
