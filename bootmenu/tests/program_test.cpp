// The boot menu programs run whole: the simulation build with keys from FIFOs and its
// hand-off files in a temporary folder, and the receiver build on a machine without a
// framebuffer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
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
run_result run(const std::string& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& out_file,
               const std::function<void()>& while_running = [] {},
               std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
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
