// Key devices, reader threads and the event queue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "input/input.h"
#include "tests/test_support.h"

namespace {

// Each row gives two bytes from a device and what each decoder must return. The remote's code is
// the two bytes big-endian, so 0x01,0x21 gives 0x0121. The panel's code is the low byte inverted,
// so 0xDF gives 0x20 and 0xFE gives 0x01. Only 0x00,0xFF means no key, while 0xFF,0xFF is a real
// key with panel code 0.
TEST(KeyBytes, AreReadBigEndianWithNoKeyFilteredAndThePanelInverted) {
  struct { uint8_t hi, lo; int rcu_event; uint32_t rcu_code; int fp_event; uint32_t fp_code; } cases[] = {
      {0x00, 0xFF, 0, 0, 0, 0},            // no key on either device
      {0x01, 0x21, 1, 0x0121, 1, 0xDE},
      {0x00, 0x22, 1, 0x0022, 1, 0xDD},
      {0xFF, 0xFE, 1, 0xFFFE, 1, 0x01},    // panel up
      {0xFF, 0xF7, 1, 0xFFF7, 1, 0x08},    // panel down
      {0xFF, 0xDF, 1, 0xFFDF, 1, 0x20},    // panel OK
      {0xFF, 0xFF, 1, 0xFFFF, 1, 0x00},    // not the no-key value: code 0
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.hi) << " " << int(c.lo));
    const uint8_t bytes[2] = {c.hi, c.lo};
    // Both decoders write into the same event, so a decoder that left type or code untouched would
    // show the other decoder's values.
    input_event_t e{0, 0, 0x5A5A};
    ASSERT_EQ(rcu_event_from_bytes(bytes, &e), c.rcu_event);
    if (c.rcu_event) {
      EXPECT_EQ(e.type, EV_TYPE_RCU);
      EXPECT_EQ(e.code, c.rcu_code);
    }
    ASSERT_EQ(fp_event_from_bytes(bytes, &e), c.fp_event);
    if (c.fp_event) {
      EXPECT_EQ(e.type, EV_TYPE_FP);
      EXPECT_EQ(e.code, c.fp_code);
    }
  }
}

TEST(EventQueue, KeepsOrderAndCarriesEveryWord) {
  event_init();
  for (uint32_t i = 0; i < 5; ++i) {
    // Types alternate between 1 and 2, and the spare word carries a marker for each event, so a
    // swapped order or a lost word shows up.
    input_event_t e{int32_t(i % 2 + 1), i, 0xC0DE0000u + i};
    ASSERT_EQ(event_push(&e), 0);
  }
  EXPECT_EQ(event_count(), 5);
  for (uint32_t i = 0; i < 5; ++i) {
    input_event_t e{};
    ASSERT_EQ(event_pop(&e), 0);
    EXPECT_EQ(e.type, int32_t(i % 2 + 1));
    EXPECT_EQ(e.code, i);
    EXPECT_EQ(e.spare, 0xC0DE0000u + i);
  }
  EXPECT_EQ(event_count(), 0);
  event_cleanup();
}

TEST(EventQueue, PopWaitsForAPush) {
  event_init();
  std::thread pusher([] {
    // The pusher sleeps first, so event_pop is already waiting on an empty queue when the event
    // arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input_event_t e{EV_TYPE_FP, 0x20, 0};
    event_push(&e);
  });
  input_event_t e{};
  int result = event_pop(&e);
  pusher.join();
  // The pusher has been joined by now, so the event is already queued and the retry cannot block.
  if (result != 0) result = event_pop(&e);  // a spurious wake-up is allowed one retry
  EXPECT_EQ(result, 0);
  EXPECT_EQ(e.code, 0x20u);
  event_cleanup();
}

// The count-down's alarm arrives as a signal while the main thread waits for a key: a
// handler may only mark, and the wait must end on that mark all the same.
TEST(EventQueue, AnAlarmEndsTheWaitAndTheNextPopWaitsAgain) {
  event_init();
  struct sigaction on_alarm {}, before {};
  on_alarm.sa_handler = [](int) { event_interrupt(); };
  // The previous SIGALRM disposition is kept in before and put back once the first pop has ended.
  ASSERT_EQ(sigaction(SIGALRM, &on_alarm, &before), 0);
  itimerval in_50ms{};
  in_50ms.it_value.tv_usec = 50 * 1000;
  // With it_interval left at zero, the timer fires once, 50 ms from now.
  setitimer(ITIMER_REAL, &in_50ms, nullptr);
  auto start = std::chrono::steady_clock::now();
  input_event_t e{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(event_pop(&e), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error :event_pop: no event.\n");
  auto took = std::chrono::steady_clock::now() - start;
  // At least 40 ms shows the pop really waited; under 300 ms shows the alarm is what ended it.
  EXPECT_GE(took, std::chrono::milliseconds(40));
  EXPECT_LT(took, std::chrono::milliseconds(300));
  sigaction(SIGALRM, &before, nullptr);

  std::thread pusher([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    input_event_t key{EV_TYPE_RCU, 0x25, 0};
    event_push(&key);
  });
  EXPECT_EQ(event_pop(&e), 0) << "the mark was used up: this pop waits for the key";
  EXPECT_EQ(e.code, 0x25u);
  pusher.join();
  event_cleanup();
}

// Both key devices as FIFOs, read by the real reader threads.
class KeyDevices : public ::testing::Test {
 protected:
  TempDir dir;
  std::string rcu = dir / "rcu", fp = dir / "fp";
  int rcu_fd = -1, fp_fd = -1;

  void SetUp() override {
    ASSERT_EQ(mkfifo(rcu.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fp.c_str(), 0600), 0);
    setenv("BOOTMENU_SIM_RCU", rcu.c_str(), 1);
    setenv("BOOTMENU_SIM_FP", fp.c_str(), 1);
    // The test's side opens read-write, so the open does not wait for a peer and the FIFO always
    // has a writer, which keeps the readers from seeing end of file between sends.
    rcu_fd = open(rcu.c_str(), O_RDWR);
    fp_fd = open(fp.c_str(), O_RDWR);
    event_init();
  }
  void TearDown() override {
    // The readers are stopped before the queue they push into is cleaned up.
    fp_cleanup();
    rcu_cleanup();
    event_cleanup();
    close(rcu_fd);
    close(fp_fd);
    unsetenv("BOOTMENU_SIM_RCU");
    unsetenv("BOOTMENU_SIM_FP");
  }
  static void send(int fd, std::vector<uint8_t> bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // until the reader has taken everything out of the FIFO
  static void wait_drained(int fd) {
    // FIONREAD gives the bytes still unread, polled for up to 2 s (200 times 10 ms). pending
    // starts at 1, so a failing ioctl also fails the check.
    int pending = 1;
    for (int i = 0; i < 200 && ioctl(fd, FIONREAD, &pending) == 0 && pending > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pending, 0);
  }
  static void wait_for_events(int count) {
    // This gives up silently after 2 s; any shortfall is caught by the pops and counts that
    // follow.
    for (int i = 0; i < 200 && event_count() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(KeyDevices, EventsFromBothReadersComeOutInPushOrder) {
  ASSERT_EQ(rcu_init(), 0);
  ASSERT_EQ(fp_init(), 0);
  const std::pair<int32_t, uint32_t> expected[] = {
      {EV_TYPE_RCU, 0x22}, {EV_TYPE_FP, 0x01}, {EV_TYPE_RCU, 0x25}, {EV_TYPE_FP, 0x20}};
  // Each key is awaited before the next is sent, so the push order is fixed even though the two
  // readers run on separate threads.
  for (auto [type, code] : expected) {
    int before = event_count();
    if (type == EV_TYPE_RCU)
      send(rcu_fd, {0x00, uint8_t(code)});
    else
      send(fp_fd, {0xFF, uint8_t(~code)});
    wait_for_events(before + 1);
  }
  for (auto [type, code] : expected) {
    input_event_t e{};
    ASSERT_EQ(event_pop(&e), 0);
    EXPECT_EQ(e.type, type);
    EXPECT_EQ(e.code, code);
  }
}

TEST_F(KeyDevices, NoKeyValuesAndShortReadsGiveNoEvent) {
  ASSERT_EQ(rcu_init(), 0);
  ASSERT_EQ(fp_init(), 0);
  testing::internal::CaptureStdout();
  send(rcu_fd, {0x00, 0xFF});
  send(fp_fd, {0x00, 0xFF});
  // Draining both FIFOs first keeps the lone byte below from joining earlier bytes in one read.
  wait_drained(rcu_fd);
  wait_drained(fp_fd);
  send(rcu_fd, {0x07});  // one byte alone in the FIFO: the read gets 1
  // Draining again makes the next two bytes a read of their own, and so the only event.
  wait_drained(rcu_fd);
  send(rcu_fd, {0x00, 0x21});
  wait_for_events(1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error :rcu_get_key: read size mismatch.(1)\n");
  ASSERT_EQ(event_count(), 1);
  input_event_t e{};
  ASSERT_EQ(event_pop(&e), 0);
  EXPECT_EQ(e.code, 0x0021u);
}

TEST_F(KeyDevices, CleanupJoinsTheReaderAndCanBeRepeated) {
  ASSERT_EQ(rcu_init(), 0);
  auto start = std::chrono::steady_clock::now();
  rcu_cleanup();
  // Cleanup has to stop a reader that is blocked in read on a FIFO that still has a writer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  rcu_cleanup();  // nothing running, nothing open: harmless
  send(rcu_fd, {0x00, 0x22});
  // 200 ms gives any surviving reader time to push, so a zero count shows that none is left.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(event_count(), 0) << "no reader left to push";
}

// Devices that stay readable but give no keys: a failing read (the process's own memory
// at address 0 gives EIO) and a hang-up (a terminal whose other side is gone gives end of
// file). The reader must neither spin nor flood the console.
TEST(FailingKeyDevice, IsRetriedCalmlyAndReportedOnce) {
  // The reader opens the slave side named by ptsname, and closing the master later hangs that side
  // up.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string hung_up = ptsname(master);
  struct { const char* what; std::string path; const char* line; } cases[] = {
      {"read fails", "/proc/self/mem", "Error :rcu_get_key: rcu read failed.(Input/output error)\n"},
      {"hung up", hung_up, "Error :rcu_get_key: read size mismatch.(0)\n"},
  };
  bool master_open = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("BOOTMENU_SIM_RCU", c.path.c_str(), 1);
    event_init();
    testing::internal::CaptureStdout();
    ASSERT_EQ(rcu_init(), 0);
    // The master is closed once, and only after rcu_init has opened the slave, so the reader sees
    // a hang-up rather than a failed open.
    if (master_open && c.path == hung_up) {
      close(master);  // after the reader opened its side
      master_open = false;
    }
    rusage before{}, after{};
    // The CPU time of the whole process over half a second measures how hard the reader retries.
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    getrusage(RUSAGE_SELF, &after);
    rcu_cleanup();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(event_count(), 0);
    event_cleanup();
    // Cutting the output to 2000 characters keeps a flood of repeated lines readable in a failure
    // message.
    EXPECT_EQ(out.substr(0, 2000), c.line);
    auto cpu_us = [](const rusage& r) {
      return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    // Under 100 ms of CPU in 500 ms of wall time; a reader spinning on the error would use far
    // more.
    EXPECT_LT(cpu_us(after) - cpu_us(before), 100000L) << "half a second of retries, in microseconds of CPU";
  }
  if (master_open) close(master);
  unsetenv("BOOTMENU_SIM_RCU");
}

TEST(KeyDeviceOpen, MissingDeviceIsReported) {
  TempDir dir;
  setenv("BOOTMENU_SIM_RCU", (dir / "none").c_str(), 1);
  setenv("BOOTMENU_SIM_FP", (dir / "none").c_str(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(rcu_init(), -1);
  EXPECT_EQ(fp_init(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error :rcu_init: rcu open failed.(No such file or directory)\n"
            "Error :fp_init: fp open failed.(No such file or directory)\n");
  // Cleanup is also called after a failed init.
  rcu_cleanup();
  fp_cleanup();
  unsetenv("BOOTMENU_SIM_RCU");
  unsetenv("BOOTMENU_SIM_FP");
}

}  // namespace
