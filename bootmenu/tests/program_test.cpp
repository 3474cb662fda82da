// The boot menu programs run whole: the simulation build with keys from FIFOs and its
// hand-off files in a temporary folder, and the receiver build on a machine without a
// framebuffer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
  int status = -1;  // exit status, or -1 when killed
  std::string out;
  std::chrono::milliseconds took{};
};

// Runs a program with extra environment, its output into a file; killed after the limit.
// while_running is called every 10 ms until the program ends.
// file_size_limit (bytes, 0 for none) makes the program's disk look full beyond it.
run_result run(const std::string& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& out_file,
               const std::function<void()>& while_running = [] {},
               std::chrono::seconds limit = std::chrono::seconds(10), rlim_t file_size_limit = 0) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    if (file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit small{file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &small);
    }
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  run_result r;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    while_running();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = read_text(out_file);
  return r;
}

bool is_png(const std::string& path) { return read_text(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

class SimProgram : public ::testing::Test {
 protected:
  TempDir work;
  std::string boot = work / "mboot";
  std::string rcu = work / "rcu", fp = work / "fp", shots = work / "shots", script = work / "ib.sh";
  int rcu_fd = -1, fp_fd = -1;

  void SetUp() override {
    fs::create_directories(boot + "/bin");
    fs::create_directories(shots);
    ASSERT_EQ(mkfifo(rcu.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fp.c_str(), 0600), 0);
    // held open here too, so keys written before the program starts wait in the FIFO
    rcu_fd = open(rcu.c_str(), O_RDWR);
    fp_fd = open(fp.c_str(), O_RDWR);
  }
  void TearDown() override {
    close(rcu_fd);
    close(fp_fd);
  }
  std::map<std::string, std::string> env(const std::string& font = BOOTMENU_FONT) const {
    return {{"BOOTMENU_SIM_RCU", rcu}, {"BOOTMENU_SIM_FP", fp}, {"BOOTMENU_SIM_SCRIPT", script},
            {"BOOTMENU_SIM_FONT", font}, {"BOOTMENU_SIM_SHOTS", shots}};
  }
  void key(int fd, uint8_t hi, uint8_t lo) {
    uint8_t bytes[2] = {hi, lo};
    ASSERT_EQ(write(fd, bytes, 2), 2);
  }
  run_result run_sim(std::vector<std::string> args = {}, const std::function<void()>& while_running = [] {}) {
    if (args.empty()) args = {boot};
    return run(BOOTMENU_SIM_BINARY, args, env(), work / "out.txt", while_running);
  }
  std::string expected_script(const std::string& name) const {
    return "#!/bin/sh\ncd " + boot + "/bin\n./startImage " + name + "\n";
  }
};

TEST_F(SimProgram, DownThenOkHandsOverTheSecondEntry) {
  fs::create_directories(boot + "/images/alpha");
  write_text(boot + "/.mboot.cfg", "simages=FLASH\ntimeout=0\n");
  key(rcu_fd, 0x00, 0x22);  // remote down
  // the two readers race: the front panel's OK goes in once the down key has redrawn
  bool ok_sent = false;
  run_result r = run_sim({}, [&] {
    if (!ok_sent && fs::exists(shots + "/frame-002.png")) {
      key(fp_fd, 0xFF, 0xDF);
      ok_sent = true;
    }
  });
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(" line :0, index[0], 1\n line :1, index[1], 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" line :0, index[0], 0\n line :1, index[1], 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("EV_TYPE_FP 20\n>>> select folder : alpha \n>>> write cfg\nsimages=alpha\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(read_text(script), expected_script("alpha"));
  EXPECT_EQ(read_text(boot + "/.mboot.cfg"), "simages=alpha\ntimeout=0\n");
  EXPECT_TRUE(is_png(shots + "/frame-001.png")) << "the menu as first shown";
  EXPECT_TRUE(is_png(shots + "/frame-002.png")) << "after the down key";
}

TEST_F(SimProgram, TimeOutHandsOverThePreselectedEntry) {
  fs::create_directories(boot + "/images/alpha");
  fs::create_directories(boot + "/images/beta");
  write_text(boot + "/.mboot.cfg", "simages=beta\ntimeout=1\n");
  run_result r = run_sim();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(">>>TIME OUT\n>>> write cfg\nsimages=beta\n"), std::string::npos) << r.out;
  EXPECT_GE(r.took, std::chrono::milliseconds(900));
  EXPECT_EQ(read_text(script), expected_script("beta"));
  EXPECT_EQ(read_text(boot + "/.mboot.cfg"), "simages=beta\ntimeout=1\n");
}

TEST_F(SimProgram, FlashAloneHandsOverAtOnceWithTheConfiguredName) {
  write_text(boot + "/.mboot.cfg", "simages=gone\n");
  run_result r = run_sim();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "simages=gone\n>>> write cfg\nsimages=gone\n");
  EXPECT_EQ(read_text(script), expected_script("gone"));
  EXPECT_EQ(read_text(boot + "/.mboot.cfg"), "simages=gone\ntimeout=10\n");
  EXPECT_FALSE(fs::exists(shots + "/frame-001.png")) << "no menu drawn";
}

TEST_F(SimProgram, FlashAloneWithoutAWritableScriptEndsWith255) {
  fs::remove_all(boot);
  fs::create_directories(boot);
  script = work / "no/such/dir/ib.sh";
  run_result r = run_sim();
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_EQ(read_text(boot + "/.mboot.cfg"), "simages=FLASH\ntimeout=10\n");
}

// The configuration (24 bytes) fits on the disk, the script does not: the caller gets the
// failure status and no script, whether the hand-off came at once or by a key.
TEST_F(SimProgram, AFullDiskEndsWith255AndHandsNoScriptOver) {
  for (bool with_menu : {false, true}) {
    SCOPED_TRACE(with_menu ? "OK key in the menu" : "FLASH alone");
    if (with_menu) {
      fs::create_directories(boot + "/images/alpha");
      key(rcu_fd, 0x00, 0x25);
    }
    write_text(boot + "/.mboot.cfg", "simages=FLASH\ntimeout=4\n");
    auto no_shots = env();
    no_shots.erase("BOOTMENU_SIM_SHOTS");
    run_result r = run(BOOTMENU_SIM_BINARY, {boot}, no_shots, work / "out.txt", [] {}, std::chrono::seconds(3), 40);
    EXPECT_EQ(r.status, 255) << r.out;  // (the console's file is cut by the same limit)
    EXPECT_LT(r.took, std::chrono::seconds(2)) << "no wait for the count-down";
    EXPECT_FALSE(fs::exists(script));
    EXPECT_EQ(read_text(boot + "/.mboot.cfg"), "simages=FLASH\ntimeout=4\n");
    for (const auto& entry : fs::directory_iterator(work.path()))
      EXPECT_EQ(entry.path().filename().string().find("ib.sh."), std::string::npos) << "temporary file left";
  }
}

// Short count-downs run out again and again while down and up keys flood in and redraw
// the menu: every run must end by the time-out, in time, and boot the entry that was
// under the cursor, whole.
TEST_F(SimProgram, TimeOutsAmidAFloodOfKeysBootTheHighlightedEntryWhole) {
  const std::vector<std::string> names = {"a", "bb_long_name_2", "ccc", "dddddddddddddddddddddddd", "e5"};
  for (const auto& name : names) fs::create_directories(boot + "/images/" + name);
  std::vector<std::string> slots{"FLASH"};  // the menu lists images in the directory's order
  DIR* dir = opendir((boot + "/images").c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') slots.push_back(e->d_name);
  closedir(dir);
  ASSERT_EQ(slots.size(), names.size() + 1);

  int keys = open(rcu.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(keys, 0);
  std::minstd_rand random(16);
  auto flood = [&] {
    uint8_t burst[2 * 64];
    for (size_t i = 0; i < sizeof burst; i += 2) {
      burst[i] = 0x00;
      burst[i + 1] = random() % 4 == 0 ? 0x21 : 0x22;  // mostly down, some up
    }
    [[maybe_unused]] ssize_t ignored = write(keys, burst, sizeof burst);  // a full FIFO is fine
  };
  auto no_shots = env();
  no_shots.erase("BOOTMENU_SIM_SHOTS");  // a picture per redraw would slow the flood down
  const int runs = 40;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    write_text(boot + "/.mboot.cfg", "simages=FLASH\ntimeout=1\n");
    fs::remove(script);
    no_shots["BOOTMENU_SIM_SECOND_MS"] = std::to_string(20 + i * 7 % 60);
    run_result r = run(BOOTMENU_SIM_BINARY, {boot}, no_shots, work / "out.txt", flood, std::chrono::seconds(5));
    ASSERT_EQ(r.status, 1) << "killed after 5 s when -1; output ends:\n" << r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 400));
    size_t time_out = r.out.find(">>>TIME OUT\n");
    ASSERT_NE(time_out, std::string::npos) << "no key may end these runs";
    // the last highlighted line drawn before the time-out names the cursor's slot
    size_t highlighted = r.out.rfind(", 1\n", time_out);
    ASSERT_NE(highlighted, std::string::npos);
    size_t index_at = r.out.rfind("index[", highlighted);
    size_t index = std::stoul(r.out.substr(index_at + 6));
    ASSERT_LT(index, slots.size());
    const std::string& expected = slots[index];
    EXPECT_EQ(r.out.substr(time_out), ">>>TIME OUT\n>>> write cfg\nsimages=" + expected + "\n");
    EXPECT_EQ(read_text(script), expected_script(expected));
    EXPECT_EQ(read_text(boot + "/.mboot.cfg"), "simages=" + expected + "\ntimeout=1\n");
  }
  close(keys);
}

TEST_F(SimProgram, ArgumentsAreCheckedAfterTheDevices) {
  run_result r = run_sim({boot, "extra"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, std::string("Usage: ") + BOOTMENU_SIM_BINARY + " path\n");

  r = run_sim({"/" + std::string(300, 'p')});
  EXPECT_EQ(r.status, 255) << "a boot path that does not fit is refused, not cut";
  EXPECT_NE(r.out.find("boot path too long"), std::string::npos);
  EXPECT_FALSE(fs::exists(script));
}

TEST_F(SimProgram, MissingFontOrKeyDeviceEndsWithZeroAndWritesNothing) {
  fs::create_directories(boot + "/images/alpha");
  run_result r = run(BOOTMENU_SIM_BINARY, {boot}, env(work / "none.fnt"), work / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error :font_init: font open failed.\n"), std::string::npos) << r.out;
  auto no_fp = env();
  no_fp["BOOTMENU_SIM_FP"] = work / "none";
  r = run(BOOTMENU_SIM_BINARY, {boot}, no_fp, work / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error :fp_init: fp open failed.(No such file or directory)\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(script));
  EXPECT_FALSE(fs::exists(boot + "/.mboot.cfg"));
}

TEST(ReceiverProgram, WithoutAFramebufferEndsWithZero) {
  if (fs::exists("/dev/fb/0")) GTEST_SKIP() << "this machine has the receiver's framebuffer";
  TempDir work;
  run_result r = run(BOOTMENU_RECEIVER_BINARY, {work.path().string()}, {}, work / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Error : frame buffer open failed.(No such file or directory)\n");
}

}  // namespace
