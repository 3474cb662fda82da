// How close an FTP transfer stays to its prescribed rhythm: 16 MiB up and down against a
// local vsftpd, wall time against the sum of the 20 ms pauses, and the longest time the
// window went without being pumped. Prints figures; fails nothing. Needs root (vsftpd).
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/recording_operator.h"
#include "boxsim_fixture.h"
#include "ftp_vsftpd.h"
#include "receiver/ftp_transfer.h"

namespace {

using Clock = std::chrono::steady_clock;
using boxdeck::kFtpChunkSize;

std::size_t kSize = 16u << 20;  // a first argument gives another size in MiB

struct Figures {
    int result = -1;
    double seconds = 0;
    double longestGapMs = 0;
    double longestGapAt = 0;  // seconds into the transfer where that gap ended
    int pumps = 0;
    int gapsOver50 = 0;
};

template <typename Transfer>
Figures Measure(boxdeck::CRecordingOperator& op, Transfer transfer)
{
    Figures figures;
    auto lastPump = Clock::now();
    const int pumpsBefore = op.pumpCount;
    const auto start = Clock::now();
    op.onPump = [&] {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastPump).count();
        figures.gapsOver50 += gap > 50;
        if (gap > figures.longestGapMs) {
            figures.longestGapMs = gap;
            figures.longestGapAt = std::chrono::duration<double>(now - start).count();
        }
        lastPump = now;
    };
    figures.result = transfer();
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double tail = std::chrono::duration<double, std::milli>(Clock::now() - lastPump).count();
    if (tail > figures.longestGapMs) {
        figures.longestGapMs = tail;
        figures.longestGapAt = figures.seconds;
    }
    figures.pumps = op.pumpCount - pumpsBefore;
    op.onPump = nullptr;
    return figures;
}

void Print(const char* what, const Figures& figures)
{
    // every full chunk, the short read that ends the file, and the closing update pause 20 ms
    const double chunks = static_cast<double>(kSize / kFtpChunkSize + 1);
    const double floor = (chunks + 1) * 0.020;
    std::printf("%-11s result %d  wall %.2f s  floor %.2f s (%.0f chunks)  ratio %.3f  longest pump gap %.1f ms (ending at %.2f s)  pumps %d, %d gaps over 50 ms\n",
                what, figures.result, figures.seconds, floor, chunks, figures.seconds / floor, figures.longestGapMs,
                figures.longestGapAt, figures.pumps, figures.gapsOver50);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        kSize = static_cast<std::size_t>(std::atoi(argv[1])) << 20;
    if (geteuid() != 0) {
        std::puts("ftp_transfer_bench: needs root to start vsftpd; nothing measured");
        return 0;
    }
    boxdeck::testing::CVsftpd server;
    if (const std::string error = server.Start(); !error.empty()) {
        std::printf("ftp_transfer_bench: %s\n", error.c_str());
        return 0;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("boxdeck-ftp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::mt19937 random(7);
        std::string bytes(kSize, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        std::ofstream(dir / "image.img", std::ios::binary) << bytes;
    }
    unsigned char octets[4];
    inet_pton(AF_INET, server.address.c_str(), octets);
    boxdeck::CRecordingOperator op;
    boxdeck::DeskState desk;
    desk.password = boxdeck::testing::CVsftpd::kPassword;
    boxdeck::CFtpTransfer ftp(op, desk);
    ftp.SetPort(server.port);

    // The machine's own timer rhythm: bare 20 ms sleeps, which no transfer can beat.
    const Figures baseline = Measure(op, [&] {
        for (int i = 0; i < 250; ++i)
            boxdeck::PumpingSleep(op, 20);
        return 0;
    });
    std::printf("baseline 250 bare 20 ms sleeps: ratio %.3f  longest pump gap %.1f ms, %d gaps over 50 ms\n",
                baseline.seconds / 5.0, baseline.longestGapMs, baseline.gapsOver50);
    Print("upload", Measure(op, [&] {
              return ftp.FtpUpload(octets[0], octets[1], octets[2], octets[3], (dir / "image.img").string(),
                                   "/image.img", 0);
          }));
    Print("download", Measure(op, [&] {
              return ftp.FtpDownload(octets[0], octets[1], octets[2], octets[3], "/image.img",
                                     (dir / "back.img").string(), static_cast<long>(kSize));
          }));

    // The same transfers to the emulated receiver, the peer of the desk's flows.
    boxsim::nettest::ReceiverSetup setup;
    setup.address = "127.0.0.152";
    setup.password = "bench";
    boxsim::nettest::CBoxsim receiver(setup);
    if (std::string error; receiver.Start(error)) {
        desk.password = setup.password;
        boxdeck::CFtpTransfer toReceiver(op, desk);
        Print("boxsim up", Measure(op, [&] {
                  return toReceiver.FtpUpload(127, 0, 0, 152, (dir / "image.img").string(), "/tmp/image.img", 0);
              }));
        Print("boxsim down", Measure(op, [&] {
                  return toReceiver.FtpDownload(127, 0, 0, 152, "/tmp/image.img", (dir / "back2.img").string(),
                                                static_cast<long>(kSize));
              }));
    } else {
        std::printf("boxsim: %s\n", error.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
