// Fleets on a test network: many receivers at once, from a sweep or a hosts file, with a
// JSON report that is checked against what each receiver did.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testnet_support.h"

namespace boxdeck::e2e {
namespace {

using Json = nlohmann::json;

// A fleet test's working directory: model.ini and a pra400-flash image sit side by side, and the
// CLI runs with this directory as its working directory.
struct FleetWork {
    TempDir dir{"e2e-fleet"};
    std::filesystem::path image;
    FleetWork(std::uint64_t imageSize = 200000)
    {
        std::filesystem::copy_file(BOXDECK_MODEL_INI, dir.Path() / "model.ini");
        image = MakeImage(dir.Path(), "pra400-flash", imageSize);
    }
    std::string Cli(const std::string& arguments) const
    {
        // The password, the update-only option and the image are the same for every fleet run;
        // only the target selection, parallelism and report go in between. The command does not
        // cd, so callers prepend that.
        return Quote(BOXDECK_CLI) + " --password sesam update --option update-only " + arguments + " " + Quote(image);
    }
    Json Report(const std::string& name = "report.json") const
    {
        // Passing false for allow_exceptions makes a malformed or truncated report parse to a
        // discarded value instead of throwing; the tests check is_discarded before reading it.
        return Json::parse(ReadFile(dir.Path() / name), nullptr, false);
    }
};

// The report's object for a receiver address.
const Json& ReceiverIn(const Json& report, const std::string& address)
{
    // A linear search by address, because the report lists receivers as an array rather than
    // keying them by address.
    for (const Json& receiver : report["receivers"])
        if (receiver["address"] == address)
            return receiver;
    // A function-local static lets a reference be returned when no address matches; it is null,
    // which callers test with is_null.
    static const Json none;
    return none;
}

// A receiver counts as flashed once the word flashtools shows up anywhere in its event log.
bool Flashed(const CTestNet& net, int receiver) { return net.Events(receiver).find("flashtools") != std::string::npos; }

TEST(Fleet, FourAtATimeFlashExactlyTheMatchingGoodReceiversAndTheReportSaysTheTruth)
{
    // .13 and .16 are of another model, .14 breaks its connection, .17 falls silent
    CTestNet net("bxfa", "8 --models 1,1,3,1,1,3,1,1 --passwords sesam --fault 4 'drop-after 40' "
                         "--fault 7 silent-after-login");
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    FleetWork work;
    // The command runs inside the test network through Exec, from the work directory so the
    // relative report path and model.ini resolve there.
    const CommandResult run = RunCommand("cd " + Quote(work.dir.Path()) + " && " +
                                         net.Exec(work.Cli("--multi 198.18.0.11 --parallel 4 --report report.json")));
    // Status 1 because not every receiver flashed; the tally 4 + 2 + 2 accounts for all eight.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("[198.18.0.15] AutoUpdate(198.18.0.15) Start!!!"), std::string::npos)
        << "every line of a receiver carries its address\n" << run.output;
    EXPECT_NE(run.output.find("Info: Multi update: 4 flashed, 2 refused, 2 failed"), std::string::npos) << run.output;

    const Json report = work.Report();
    ASSERT_FALSE(report.is_discarded()) << ReadFile(work.dir.Path() / "report.json");
    EXPECT_EQ(report["image"]["model"], "PRA400");
    EXPECT_EQ(report["option"], "update-only");
    ASSERT_EQ(report["receivers"].size(), 8u);
    // Receivers 3 and 6 are the ones given model 3 and are refused; 4 and 7 carry the faults and
    // fail; the rest flash.
    const std::map<int, std::string> expected{{1, "flashed"}, {2, "flashed"}, {3, "refused"}, {4, "failed"},
                                              {5, "flashed"}, {6, "refused"}, {7, "failed"}, {8, "flashed"}};
    for (const auto& [receiver, result] : expected) {
        const Json& object = ReceiverIn(report, CTestNet::Address(receiver));
        ASSERT_FALSE(object.is_null()) << receiver;
        EXPECT_EQ(object["result"], result) << receiver << "\n" << object.dump(1);
        // The reason is empty exactly when the result is flashed, and set for every refusal or
        // failure.
        EXPECT_EQ(object["reason"].get<std::string>().empty(), result == "flashed") << object.dump(1);
        EXPECT_FALSE(object["log"].empty());
        // the receiver's own side: flashed means its flash tool ran, nothing else may have flashed
        if (result == "flashed")
            EXPECT_TRUE(WaitForLine(net.EventsFile(receiver), "halt -d0")) << net.Events(receiver);
        else
            EXPECT_FALSE(Flashed(net, receiver)) << receiver << "\n" << net.Events(receiver);
    }
    // A refused receiver still reports the model it was found to have, while receiver 4 has no
    // model in its entry.
    EXPECT_EQ(ReceiverIn(report, CTestNet::Address(3))["model"], "PRA410");
    EXPECT_TRUE(ReceiverIn(report, CTestNet::Address(4))["model"].is_null());
}

TEST(Fleet, AHostsFileReachesReceiversOfTwoRangesAndNamesTheOneThatIsNotThere)
{
    // With "sesam,other", receiver 2 only accepts the password named on its hosts line, not the
    // one on the command line.
    CTestNet net("bxfb", "2 --models 1 --passwords sesam,other");
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    FleetWork work;
    // a second range: a receiver on the PC's own loopback network, inside its namespace
    const std::string root = (work.dir.Path() / "loopback-root").string();
    // A third receiver's file tree, for the one started on the loopback address.
    ASSERT_EQ(RunCommand(Quote(std::string(BOXSIM_SOURCE_DIR) + "/rootfs/make-rootfs.sh") + " " + Quote(root) +
                         " --model 1 --hostname lo5").status, 0);
    const std::string ready = (work.dir.Path() / "lo5.ready").string();
    // testnet's "down" ends whatever runs in its namespaces, this receiver too
    RunCommand(net.Exec("setsid " + Quote(BOXSIM_BINARY) + " --root " + Quote(root) +
                        " --address 127.0.0.5 --telnet-port 23 --ftp-port 21 --model 1 --password sesam --ready-file " +
                        Quote(ready) + " </dev/null >/dev/null 2>&1 &"));
    // Poll for up to 20 seconds in 50 ms steps for the ready file the emulator writes once it is
    // up.
    for (int waited = 0; !std::filesystem::exists(ready) && waited < 20000; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the loopback receiver did not start";
    std::ofstream(work.dir.Path() / "hosts") << "# two ranges and a gap\n"
                                                "198.18.0.11\n"
                                                "198.18.0.12 other\n"
                                                "127.0.0.5 sesam\n"
                                                "198.18.0.99\n";

    // the report on standard output, the log on standard error
    const CommandResult run = RunCommand("cd " + Quote(work.dir.Path()) + " && (" +
                                         net.Exec(work.Cli("--hosts hosts --parallel 3 --report -")) +
                                         " >report.json 2>log.txt)");
    const std::string log = ReadFile(work.dir.Path() / "log.txt");
    EXPECT_EQ(run.status, 1) << log;
    const Json report = work.Report();
    ASSERT_FALSE(report.is_discarded()) << ReadFile(work.dir.Path() / "report.json");
    // Four entries in hosts-file order; the comment line gives none.
    ASSERT_EQ(report["receivers"].size(), 4u);
    EXPECT_EQ(report["receivers"][0]["result"], "flashed") << report.dump(1);
    EXPECT_EQ(report["receivers"][1]["result"], "flashed") << "its own password from the file";
    EXPECT_EQ(report["receivers"][2]["address"], "127.0.0.5");
    EXPECT_EQ(report["receivers"][2]["result"], "flashed") << report["receivers"][2].dump(1);
    EXPECT_EQ(report["receivers"][3]["result"], "unreachable");
    EXPECT_TRUE(WaitForLine(net.EventsFile(1), "halt -d0"));
    EXPECT_TRUE(WaitForLine(net.EventsFile(2), "halt -d0"));
    EXPECT_TRUE(WaitForLine(root + "/.boxsim/events", "halt -d0"));
    EXPECT_NE(log.find("# 198.18.0.99, model unknown: unreachable"), std::string::npos) << log;
}

// No network is brought up: a bad hosts file must stop the run before any connection is tried.
TEST(Fleet, AHostsFileWithBadLinesIsRefusedBeforeAnythingStarts)
{
    FleetWork work;
    std::ofstream(work.dir.Path() / "hosts") << "198.18.0.11\n"
                                                "198.18.0.300 pw\n"
                                                "# fine\n"
                                                "198.18.0.12 a b\n";
    const CommandResult run =
        RunCommand("cd " + Quote(work.dir.Path()) + " && " + work.Cli("--hosts hosts --report report.json"));
    // Both bad lines are reported, not just the first, and with status 2 as for other usage
    // errors.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("line 2: not a dotted IPv4 address: 198.18.0.300"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("line 4: more than an address and a password"), std::string::npos) << run.output;
    // No model check in the output shows that no receiver was contacted.
    EXPECT_EQ(run.output.find("Model Check"), std::string::npos) << "nothing started\n" << run.output;
    EXPECT_FALSE(std::filesystem::exists(work.dir.Path() / "report.json"));
}

// boxdeck-cli started in the background, so a test can signal it mid-run (the command
// execs it, so the signal reaches boxdeck-cli itself).
class CBackgroundCli {
public:
    explicit CBackgroundCli(const std::string& command)
    {
        // fork duplicates the test process; only the child, where fork returned 0, runs the
        // command.
        m_pid = fork();
        if (m_pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit skips the parent's exit handlers and buffered
            // output, and 127 is the shell's usual code for a command that cannot run.
            _exit(127);
        }
    }
    ~CBackgroundCli()
    {
        // If the test stopped early, for instance on a failed ASSERT, the child is still running:
        // it is killed and reaped so no process outlives the test.
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }
    // Not copyable, so only one object owns the pid, and it is killed and reaped at most once.
    CBackgroundCli(const CBackgroundCli&) = delete;
    CBackgroundCli& operator=(const CBackgroundCli&) = delete;
    void Signal(int signal) const { kill(m_pid, signal); }
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        // Returns the exit code, or -1 when the child ended by a signal rather than by exiting.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

TEST(Fleet, CtrlCLetsTheFlashingReceiverFinishAndPutsTheOthersBack)
{
    // Two at a time. .12 and .13 answer in small slow pieces: .12 is still on its upload
    // when .11 flashes, .13 takes .11's place then, and .14 never gets one.
    CTestNet net("bxfc", "4 --models 1 --passwords sesam --fault 2 'chunk 16' --fault 2 'delay 300' "
                         "--fault 3 'chunk 16' --fault 3 'delay 300'");
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    // 4 << 20 is 4,194,304 bytes, large enough that the slowed uploads are still under way when
    // the signal is sent.
    FleetWork work(4 << 20);
    CBackgroundCli cli("cd " + Quote(work.dir.Path()) + " && exec " +
                       net.Exec(work.Cli("--multi 198.18.0.11 --parallel 2 --report report.json")) +
                       " >log.txt 2>&1");
    // Wait up to two minutes for receiver 1's flash tool to start.
    ASSERT_TRUE(WaitForLine(net.EventsFile(1), "flashtools", 120000)) << net.Events(1);
    // the signal comes while .12's image is on its way
    const std::string arriving = net.Root(2) + "/tmp/AutoUpdate.img";
    // True only while the upload is partial: the file exists with a size above 0 and below the
    // image's. The error_code overload avoids an exception before the file appears.
    auto uploading = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(arriving, error);
        return !error && size > 0 && size < std::filesystem::file_size(work.image);
    };
    for (int waited = 0; !uploading() && waited < 60000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(uploading()) << net.Journal(2);
    cli.Signal(SIGINT);
    const int status = cli.Wait();
    const std::string log = ReadFile(work.dir.Path() / "log.txt");
    // 130 is 128 plus SIGINT's number 2, the usual status for a run ended by Ctrl-C.
    EXPECT_EQ(status, 130) << log;

    const Json report = work.Report();
    ASSERT_FALSE(report.is_discarded()) << log;
    ASSERT_EQ(report["receivers"].size(), 4u) << log;
    EXPECT_EQ(report["receivers"][0]["result"], "flashed") << report.dump(1);
    EXPECT_EQ(report["receivers"][1]["result"], "failed");
    const std::string reason = report["receivers"][1]["reason"];
    // The reason must say both that the operator stopped the run and that the flash had not yet
    // begun.
    EXPECT_NE(reason.find("stopped by the operator"), std::string::npos) << "the upload was cut\n" << reason;
    EXPECT_NE(reason.find("stopped before the flash started"), std::string::npos) << reason;
    // .13 was stopped in its model check, or before it began
    EXPECT_EQ(report["receivers"][2]["result"], "failed");
    EXPECT_TRUE(report["receivers"][2]["reason"].get<std::string>().starts_with("stopped before"))
        << report["receivers"][2].dump(1);
    EXPECT_EQ(report["receivers"][3]["reason"], "stopped before its update began");

    // Receiver 1 had reached its flash tool before the signal; its flash must still run to the
    // end.
    EXPECT_TRUE(WaitForLine(net.EventsFile(1), "halt -d0")) << "the flash that had started finished";
    for (int receiver : {2, 3}) {
        EXPECT_FALSE(Flashed(net, receiver)) << net.Events(receiver);
        // Stopping partway must leave no trace on the receivers that did not flash: no flash, no
        // "enigma stopped" event, and the uploaded image and .checkmodel file removed.
        EXPECT_EQ(net.Events(receiver).find("enigma stopped"), std::string::npos) << net.Events(receiver);
        for (const char* left : {"/tmp/AutoUpdate.img", "/tmp/.checkmodel"})
            EXPECT_FALSE(std::filesystem::exists(net.Root(receiver) + left)) << receiver << left;
    }
    // An empty journal shows that receiver 4 was never contacted.
    EXPECT_EQ(net.Journal(4), "") << "the fourth receiver was never touched";
}

}  // namespace
}  // namespace boxdeck::e2e

namespace boxdeck::e2e {
namespace {

// Everything a receiver holds and did: every file with its size and time, and its events.
std::string Snapshot(const std::string& root)
{
    std::string snapshot;
    // skip_permission_denied keeps an unreadable directory from throwing and ending the walk.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied)) {
        std::error_code error;
        // symlink_status describes a link itself without following it; the error_code overloads
        // here and below keep a file that vanishes mid-walk from throwing.
        const auto status = entry.symlink_status(error);
        snapshot += entry.path().string() + " " + std::to_string(static_cast<int>(status.type()));
        if (status.type() == std::filesystem::file_type::regular)
            snapshot += " " + std::to_string(entry.file_size(error)) + " " +
                        std::to_string(entry.last_write_time(error).time_since_epoch().count());
        snapshot += "\n";
    }
    // The event log is appended in full, so even a command that touches no file changes the
    // snapshot.
    return snapshot + ReadFile(root + "/.boxsim/events");
}

TEST(Fleet, InventoryReadsModelsAndMultibootAndChangesNothing)
{
    CTestNet net("bxfd", "2 --models 1,3 --passwords sesam");
    ASSERT_EQ(net.Up().status, 0) << net.Up().output;
    FleetWork work;
    // The multiboot install below takes INSTALLMBOOT from the work directory.
    std::filesystem::copy_file(BOXDECK_INSTALLMBOOT, work.dir.Path() / "INSTALLMBOOT");
    const std::string cd = "cd " + Quote(work.dir.Path()) + " && ";
    const CommandResult installed = RunCommand(
        cd + net.Exec(Quote(BOXDECK_CLI) + " --address 198.18.0.11 --password sesam multiboot install --location hdd"));
    ASSERT_EQ(installed.status, 0) << installed.output;
    // A directory and a .mboot.cfg written directly give the hdd multiboot one image, Demo_1,
    // marked active.
    std::filesystem::create_directories(net.Root(1) + "/hdd/mboot/images/Demo_1");
    std::ofstream(net.Root(1) + "/hdd/mboot/.mboot.cfg") << "simages=Demo_1\ntimeout=10\n";
    std::ofstream(work.dir.Path() / "hosts") << "198.18.0.11\n198.18.0.12\n198.18.0.99\n";
    // Taken after all setup, so only the inventory itself could make the later snapshots differ.
    const std::string before1 = Snapshot(net.Root(1)), before2 = Snapshot(net.Root(2));

    const CommandResult run = RunCommand(cd + net.Exec(Quote(BOXDECK_CLI) + " --password sesam inventory --hosts hosts "
                                                       "--parallel 3 --report inventory.json"));
    EXPECT_EQ(run.status, 1) << "one receiver is not there\n" << run.output;
    EXPECT_NE(run.output.find("read only"), std::string::npos) << run.output;
    const Json report = work.Report("inventory.json");
    ASSERT_FALSE(report.is_discarded()) << run.output;
    ASSERT_EQ(report["receivers"].size(), 3u);
    const Json& first = report["receivers"][0];
    EXPECT_EQ(first["reachable"], true);
    EXPECT_EQ(first["model"], "PRA400") << first.dump(1);
    EXPECT_EQ(first["multiboot"]["hdd"],
              Json::parse(R"({"installed": true, "active": "Demo_1", "images": ["Demo_1"]})")) << first.dump(1);
    EXPECT_EQ(first["multiboot"]["usb"]["installed"], false);
    EXPECT_TRUE(first["multiboot"]["mmc"]["active"].is_null());
    EXPECT_EQ(report["receivers"][1]["model"], "PRA410");
    EXPECT_EQ(report["receivers"][1]["multiboot"]["hdd"]["installed"], false);
    EXPECT_EQ(report["receivers"][2]["reachable"], false);
    // One row of the printed table: address, reachable, model and active image in padded columns.
    EXPECT_NE(run.output.find("198.18.0.11      yes       PRA400       Demo_1"), std::string::npos) << run.output;

    // An identical file tree and event log show the inventory wrote nothing and ran nothing that
    // leaves an event.
    EXPECT_EQ(Snapshot(net.Root(1)), before1) << "the inventory changed nothing on the receiver";
    EXPECT_EQ(Snapshot(net.Root(2)), before2);
}

}  // namespace
}  // namespace boxdeck::e2e
