// Serial transfer benchmark: one image sent by libmanager over a pseudo-terminal pair to
// Debian's rb, once with rb on a socket and once on a terminal (as on a receiver's
// console, where rb's flushes cost re-sent blocks). Prints whether rb stored the image byte
// for byte, the blocks sent again, the payload's share of the bytes on the wire and what
// the transfer would take on a real line at 115200 baud (8N1: ten bits a byte), computed
// from those bytes; a pseudo-terminal itself runs at memory speed. Fails nothing.
//   serial_transfer_bench [MiB]        (default 8)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <unistd.h>

#include "manager/zentro_manager.h"
#include "pty_pair.h"

namespace {

namespace fs = std::filesystem;

// Waits for the end report and remembers its result.
class CEndWaiter final : public manager::IManagerHost {
public:
    explicit CEndWaiter(std::string device) : m_device(std::move(device)) {}
    void PostManagerMessage(unsigned, std::intptr_t, std::intptr_t kind, const std::string& text) override
    {
        if (kind == 1)
            std::fprintf(stderr, "error: %s\n", text.c_str());
        if (kind != 5)
            return;
        const std::lock_guard lock(m_mutex);
        m_result = std::atoi(text.c_str());
        m_ended = true;
        m_changed.notify_all();
    }
    bool AskPortSettings(std::string& device, std::uint32_t& baud) override
    {
        device = m_device;
        baud = 115200;
        return true;
    }
    int Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended; });
        return m_result;
    }

private:
    std::string m_device;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    int m_result = 0;
};

struct Run {
    int result = -1;
    bool same = false;
    std::uint64_t wire = 0;
    double seconds = 0;
    manager::TransferOutcome outcome;
};

// One transfer of `image` to rb on the given kind of receiver end.
Run SendTo(manager::test::ReceiverEnd end, const fs::path& image, const fs::path& folder)
{
    Run run;
    fs::remove_all(folder / "received");
    fs::create_directories(folder / "received");
    {
        manager::test::CPtyCable cable(end);
        if (!cable.Ok()) {
            std::fprintf(stderr, "no pseudo-terminal pair\n");
            return run;
        }
        manager::test::CReceiverProcess rb({"rb", "-b", "-y", "-q"}, cable.ReceiverFd(), (folder / "received").string(),
                                           (folder / "rb.log").string());
        CEndWaiter host(cable.SenderPath());
        manager::CZentroManager sender;
        sender.SetParentInfo(&host, 1025, 1026, nullptr);
        sender.DoIOConfig();
        const auto start = std::chrono::steady_clock::now();
        sender.ReadyToTransfer(manager::kTransferYmodem, image.c_str());
        run.result = host.Wait();
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sender.StopTransfer();
        run.outcome = sender.LastOutcome();
        rb.Wait(5000);
        run.wire = cable.BytesToReceiver();
    }
    const fs::path received = folder / "received" / image.filename();
    run.same = fs::exists(received) && manager::test::ReadWholeFile(received.string()) ==
                                           manager::test::ReadWholeFile(image.string());
    return run;
}

void Print(const char* title, std::size_t size, const Run& run)
{
    std::printf("  rb on %s\n", title);
    std::printf("    result                  %s\n", run.result == 0 && run.same ? "received byte for byte" : "FAILED");
    std::printf("    end of batch confirmed  %s\n", run.outcome.batchEndConfirmed ? "yes" : "no");
    std::printf("    blocks sent again       %d\n", run.outcome.resentBlocks);
    std::printf("    bytes on the wire       %llu\n", static_cast<unsigned long long>(run.wire));
    std::printf("    payload / wire          %.4f\n",
                run.wire ? static_cast<double>(size) / static_cast<double>(run.wire) : 0.0);
    std::printf("    time at 115200 baud     %.1f s (wire bytes x 10 bits / 115200)\n",
                static_cast<double>(run.wire) * 10.0 / 115200.0);
    std::printf("    time over the pty pair  %.2f s\n", run.seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    const std::size_t size = mib * 1024 * 1024;
    const fs::path folder = fs::temp_directory_path() / ("serial-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path image = folder / "bench.img";
    {
        std::string data(size, '\0');
        std::mt19937 random(7);
        for (char& c : data)
            c = static_cast<char>(random());
        std::ofstream(image, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    const Run onSocket = SendTo(manager::test::ReceiverEnd::Socket, image, folder);
    const Run onTerminal = SendTo(manager::test::ReceiverEnd::Terminal, image, folder);
    fs::remove_all(folder);

    std::printf("serial transfer (YMODEM-1K to rb over a pseudo-terminal pair), %zu MiB image\n", mib);
    Print("a socket", size, onSocket);
    Print("a terminal", size, onTerminal);
    const bool ok = onSocket.result == 0 && onSocket.same && onTerminal.result == 0 && onTerminal.same;
    return ok ? 0 : 1;
}
