// A fleet against one receiver: an 8 MiB image to 50 receivers of a test network at once
// (--parallel 50), against one single update of the same image in the same run. The paced
// FTP chunks and typed characters of each receiver are the floor; the PC's processor and
// the thread that waits for the workers must not be. Prints figures; fails nothing.
// Needs root (network namespaces). Usage: fleet_bench [RECEIVERS] [MiB]
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_floor.h"
#include "e2e/testnet_support.h"
#include "update/fleet_update.h"
#include "update/image_header.h"
#include "update/update_driver.h"

using namespace boxdeck;
using namespace boxdeck::e2e;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kPrefix[] = "bxbench";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The fleet's waiting thread: its longest gap between two ticks, and the process's CPU
// use over half-second windows.
struct CFleetWatch {
    Clock::time_point lastTick = Clock::now();
    double longestGapMs = 0;
    Clock::time_point windowStart = Clock::now();
    double windowCpu = CpuSeconds();
    double peakCpuPercent = 0;

    void Tick()
    {
        const auto now = Clock::now();
        longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
        if (now - windowStart >= std::chrono::milliseconds(500)) {
            const double cpu = CpuSeconds();
            peakCpuPercent = std::max(peakCpuPercent, 100 * (cpu - windowCpu) / Seconds(now - windowStart));
            windowStart = now;
            windowCpu = cpu;
        }
    }
};

struct Run {
    double seconds = 0;
    int flashed = 0;
};

Run UpdateHosts(CDesk& base, const std::string& image, const std::vector<FleetHost>& hosts, int parallel,
                CFleetWatch* watch)
{
    std::FILE* quiet = std::fopen("/dev/null", "w");
    CFleetOutput output(quiet, quiet);
    FleetSettings settings;
    settings.parallel = parallel;
    if (watch)
        settings.onTick = [watch] { watch->Tick(); };
    const auto start = Clock::now();
    const std::vector<FleetReceiverResult> results = UpdateFleet(base, image, hosts, settings, output);
    Run run{Seconds(Clock::now() - start), 0};
    for (const FleetReceiverResult& result : results)
        run.flashed += result.outcome.result == UpdateResult::Flashed;
    std::fclose(quiet);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const int receivers = argc > 1 ? std::atoi(argv[1]) : 50;
    const std::uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 8) << 20;
    // one more receiver than the fleet: the single update gets one of its own
    CTestNet net(kPrefix, std::to_string(receivers + 1) + " --models 1 --passwords sesam");
    if (net.Up().status != 0) {
        std::fprintf(stderr, "testnet: %s\n", net.Up().output.c_str());
        return 1;
    }
    // the benchmark works on the PC's side of the test network, and leaves it before the
    // network goes down (which ends whatever still runs inside it)
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int netns = open(("/var/run/netns/" + std::string(kPrefix) + "-pc").c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || netns < 0 || setns(netns, CLONE_NEWNET) != 0) {
        std::perror("setns");
        return 1;
    }
    close(netns);

    TempDir work("fleet-bench");
    const auto image = MakeImage(work.Path(), "pra400-flash", size);
    TestDesk t(CTestNet::Address(1), "sesam");
    t.state.updateOption = UpdateOption::UpdateOnly;
    ReadImageHeader(image, t.catalogue, t.op, t.state);

    const Run single = UpdateHosts(t.desk, image, {{Octets(CTestNet::Address(1)), std::nullopt}}, 1, nullptr);
    std::vector<FleetHost> hosts;
    for (int i = 2; i <= receivers + 1; ++i)
        hosts.push_back({Octets(CTestNet::Address(i)), std::nullopt});
    const double rssBeforeMiB = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024.0;
    }();
    const double cpuBefore = CpuSeconds();
    CFleetWatch watch;
    const Run fleet = UpdateHosts(t.desk, image, hosts, receivers, &watch);
    const double cpuUsed = CpuSeconds() - cpuBefore;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // one after the other, as --parallel 1 runs them: each update and the 2 s between two
    const double sequential = receivers * single.seconds + (receivers - 1) * kMultiUpdatePauseMs / 1000.0;

    std::printf("fleet of %d receivers, %.1f MiB image, on a test network (boxsim)\n", receivers,
                std::filesystem::file_size(image) / 1048576.0);
    std::printf("  single update          %8.1f s   (%d flashed)\n", single.seconds, single.flashed);
    std::printf("  --parallel %-3d         %8.1f s   (%d of %d flashed)\n", receivers, fleet.seconds, fleet.flashed,
                receivers);
    std::printf("  ratio fleet / single   %8.2f     (aim: at most 2.0)\n", fleet.seconds / single.seconds);
    std::printf("  sequential (computed)  %8.1f s   (%d x single + %d x 2 s), %.1f x the fleet\n", sequential,
                receivers, receivers - 1, sequential / fleet.seconds);
    std::printf("  PC CPU, fleet process  %8.0f %%   peak over 0.5 s, %.0f %% on average (100 %% = one core)\n",
                watch.peakCpuPercent, 100 * cpuUsed / fleet.seconds);
    std::printf("  peak resident memory   %8.1f MiB (%.1f MiB before the fleet)\n", usage.ru_maxrss / 1024.0,
                rssBeforeMiB);
    std::printf("  longest wait-loop gap  %8.1f ms  (ticks every 50 ms)\n", watch.longestGapMs);
    std::fflush(stdout);
    if (setns(home, CLONE_NEWNET) != 0)
        std::perror("setns back");
    close(home);
    return 0;
}
