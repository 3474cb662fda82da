// How close a single network update stays to the rhythm the receivers need: an 8 MiB
// image to the emulated receiver, wall time against the floor made of the prescribed
// pauses (20 ms per typed character and line feed, 20 ms per 8192-byte FTP chunk, the
// login's and the flash start's fixed waits). The update runs with every guard on ("Load
// Default Settings", so the channel lists are saved first); what the guards cost (the
// image's checksum, the room check, the backup, the upload's check) is then timed one by
// one on a second receiver and given as a share of the update's wall time. Prints figures;
// fails nothing. Needs root.
#include <chrono>
#include <cstdio>

#include "bench/bench_floor.h"
#include "update/image_header.h"
#include "update/model_check.h"
#include "update/update_driver.h"
#include "update/upload_guards.h"
#include "update/wipe_backup.h"

using namespace boxdeck;
using namespace boxdeck::bench;
using namespace boxdeck::e2e;

namespace {

template <typename Step>
double TimedMs(Step step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each guard on its own against a fresh receiver, as the update runs it.
void PrintGuardsCost(const std::filesystem::path& image, const std::string& password, double updateMs)
{
    CBoxsim receiver(Receiver("127.0.0.151", 3, password));
    std::string error;
    if (!receiver.Start(error)) {
        std::fprintf(stderr, "boxsim: %s\n", error.c_str());
        return;
    }
    TempDir work("update-bench-guards");
    TestDesk t("127.0.0.151", password);
    t.state.backupRoot = (work.Path() / "backups").string();
    const Ipv4Octets address = t.state.receiverAddress;
    std::string folder;
    const double crcMs = TimedMs([&] { ImageDataWhole(t.op, image.string()); });
    const double roomMs = TimedMs([&] { CheckTmpRoom(t.desk, address, std::filesystem::file_size(image)); });
    const double backupMs = TimedMs([&] { BackupBeforeWipe(t.desk, address, folder); });
    t.ftp.FtpUpload(address[0], address[1], address[2], address[3], image.string(), kReceiverImagePath, 0);
    int verified = -1;
    const double verifyMs = TimedMs([&] { verified = VerifyUpload(t.desk, address, DigestFile(image.string())); });
    const double guardsMs = crcMs + roomMs + backupMs + verifyMs;
    std::printf("guards of that update (each timed alone on a second receiver; upload check %s)\n",
                verified == 0 ? "passed" : "FAILED");
    std::printf("  image checksum   %8.0f ms\n", crcMs);
    std::printf("  room in /tmp     %8.0f ms\n", roomMs);
    std::printf("  channel backup   %8.0f ms  (%s)\n", backupMs, folder.empty() ? "FAILED" : "the receiver's lists");
    std::printf("  upload check     %8.0f ms  (size query and md5sum, the PC's MD5 included)\n", verifyMs);
    std::printf("  share            %8.1f %%   of the update's wall time (aim: at most 3 %%)\n",
                100.0 * guardsMs / updateMs);
}

}  // namespace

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
    t.state.updateOption = UpdateOption::DefaultSettings;
    t.state.backupRoot = (work.Path() / "backups").string();
    t.op.openFileAnswers.push_back(image);
    using Clock = std::chrono::steady_clock;
    const CPumpGapWatch pumps(t.op);
    const auto start = Clock::now();
    const int result = RunUpdate(t.desk);
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    // Five sessions (model check, room, size query, checksum, flash start), the typed
    // command lines the shell got, the image's chunks and those of the backup's files,
    // the fixed waits (10 ms before the script, 40 + 20 ms around the flash start).
    const double typedMs = TypedMs(receiver);
    const std::uint64_t fileSize = std::filesystem::file_size(image);
    double chunksMs = ChunksMs(fileSize);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.Path() / "backups"))
        if (entry.is_regular_file())
            chunksMs += ChunksMs(entry.file_size());
    const double floorMs = 5 * LoginFloorMs(password) + typedMs + chunksMs + 10 + 40 + 20;

    std::printf("single update of a %.1f MiB image to boxsim: result %d\n", fileSize / 1048576.0, result);
    std::printf("  wall time        %8.0f ms\n", wallMs);
    std::printf("  floor            %8.0f ms  (typed %0.f, chunks %.0f, logins and fixed waits %.0f)\n", floorMs,
                typedMs, chunksMs, floorMs - typedMs - chunksMs);
    std::printf("  ratio            %8.3f     (aim: at most 1.05)\n", wallMs / floorMs);
    std::printf("  longest pump gap %8.1f ms  (aim: under 50 ms)\n", pumps.LongestMs());
    receiver.Stop();
    PrintGuardsCost(image, password, wallMs);
    return 0;
}
