// How close the multiboot flows stay to the rhythm the receivers need, against the
// emulated receiver running our tool set: wall time against the floor made of the
// prescribed pauses (20 ms per typed character and line feed, 20 ms per 8192-byte FTP
// chunk, the logins' waits and each command's fixed pauses).
//   install, check and remove multiboot on the hard disk;
//   add an image of N MiB (default 8) to multiboot.
// Prints figures; fails nothing. Needs root.
#include <chrono>
#include <cstdio>
#include <random>

#include "e2e/multiboot_support.h"
#include "multiboot/image_flows.h"

using namespace boxdeck;
using namespace boxdeck::e2e;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPauseMs = 20;
const std::string kPassword = "bench";

// What the receiver's journal says the client did since `from`: the typed lines' share
// of the floor and the number of logins.
struct Typed {
    double typedMs = 0;
    int logins = 0;
};
Typed TypedSince(const CBoxsim& receiver, std::size_t from)
{
    Typed typed;
    const std::vector<std::string> lines = receiver.JournalLines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind("telnet: ", 0) == 0)
            typed.typedMs += (lines[i].size() - 8 + 1) * kPauseMs;
        if (lines[i] == "negotiation: WILL TERMINAL-TYPE")
            ++typed.logins;
    }
    return typed;
}

// "root" and the password typed, and the pause after the chunk with each prompt.
double LoginFloorMs()
{
    return (5 + kPassword.size() + 1) * kPauseMs + 2 * kPauseMs;
}

double ChunksMs(std::uint64_t bytes)
{
    return static_cast<double>((bytes + kFtpChunkSize - 1) / kFtpChunkSize + 1) * kPauseMs;
}

void Report(const char* what, int result, double wallMs, const Typed& typed, double fixedMs, double chunksMs)
{
    const double floorMs = typed.logins * LoginFloorMs() + typed.typedMs + fixedMs + chunksMs;
    std::printf("%s: result %d\n", what, result);
    std::printf("  wall time %8.0f ms\n", wallMs);
    std::printf("  floor     %8.0f ms  (typed %.0f, FTP chunks %.0f, %d logins and fixed pauses %.0f)\n", floorMs,
                typed.typedMs, chunksMs, typed.logins, floorMs - typed.typedMs - chunksMs);
    std::printf("  ratio     %8.3f     (aim: at most 1.05)\n", wallMs / floorMs);
}

template <typename Flow>
double Timed(Flow flow, int& result)
{
    const auto start = Clock::now();
    result = flow();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint64_t imageMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 8;
    CBoxsim receiver(Receiver("127.0.0.152", 3, kPassword));
    std::string error;
    if (!receiver.Start(error)) {
        std::fprintf(stderr, "boxsim: %s\n", error.c_str());
        return 1;
    }
    TempDir work("multiboot-bench");
    std::filesystem::copy_file(BOXDECK_INSTALLMBOOT, work.Path() / kMultibootPackage);
    std::filesystem::current_path(work.Path());
    TestDesk t("127.0.0.152", kPassword);
    t.state.location = StorageLocation::Hdd;
    int result = 0;

    // Install: the package's chunks, 100 ms after the install line; the detection after it.
    std::size_t mark = receiver.JournalLines().size();
    double wall = Timed([&] { return OnInstallMultiboot(t.desk); }, result);
    Report("multiboot install on the hard disk", result, wall, TypedSince(receiver, mark), 100,
           ChunksMs(std::filesystem::file_size(kMultibootPackage)));

    mark = receiver.JournalLines().size();
    wall = Timed([&] { return OnMultibootCheck(t.desk); }, result);
    Report("multiboot check of the hard disk", result, wall, TypedSince(receiver, mark), 0, 0);

    // Remove: 20 ms before the receive.
    mark = receiver.JournalLines().size();
    wall = Timed([&] { return OnRemoveMultiboot(t.desk); }, result);
    Report("multiboot remove from the hard disk", result, wall, TypedSince(receiver, mark), 20, 0);

    // Add an image: the existence check's 300 ms, the model check's 10 ms before its
    // script, the image's chunks, 100 ms after the add line; the detection after it.
    OnInstallMultiboot(t.desk);
    const std::filesystem::path tree = work.Path() / "tree";
    std::filesystem::create_directories(tree);
    {
        std::ofstream noise(tree / "noise", std::ios::binary);
        std::mt19937 random(7);
        for (std::uint64_t i = 0; i < (imageMiB << 20) / 4; ++i) {
            const std::uint32_t word = random();
            noise.write(reinterpret_cast<const char*>(&word), 4);
        }
    }
    UpdateImageSpec request;
    request.header.modelText = "pra410-flash";
    request.payload.emplace();
    PackRootFileSystem(tree, *request.payload);
    const std::filesystem::path image = work.Path() / "bench.img";
    WriteUpdateImage(image, request);
    t.state.receiverNameForAdd = "bench";
    t.op.openFileAnswers.push_back(image.string());
    mark = receiver.JournalLines().size();
    wall = Timed([&] { return OnAddFirmware(t.desk); }, result);
    char what[96];
    std::snprintf(what, sizeof what, "add a %.1f MiB image to multiboot",
                  std::filesystem::file_size(image) / 1048576.0);
    Report(what, result, wall, TypedSince(receiver, mark), 300 + 10 + 100,
           ChunksMs(std::filesystem::file_size(image)) + ChunksMs(166));
    return 0;
}
