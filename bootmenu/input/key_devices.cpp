#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "input/input.h"
#include "platform/platform.h"

namespace {

struct key_device {
  const char* name;       // "rcu" or "fp", for the messages
  const char* init_name;  // "rcu_init"
  const char* cleanup_name;
  const char* reader_name;
  int fd = -1;
  pthread_t thread{};
  bool running = false;
};

key_device g_rcu{"rcu", "rcu_init", "rcu_cleanup", "rcu_get_key"};
key_device g_fp{"fp", "fp_init", "fp_cleanup", "fp_get_key"};

// The count-down alarm belongs to the main thread, never to a reader.
void keep_alarm_off_this_thread() {
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
}

// A reader is cancelled only at the top of its loop, never inside a read, a message or
// a push; it passes there at least every 100 ms. Cancellation unwinds these frames
// without their epilogues, so the address sanitizer must not guard their locals: it
// would find its own stale guards when the thread ends.
#define UNWOUND_BY_CANCEL __attribute__((no_sanitize("address")))

UNWOUND_BY_CANCEL void cancellation_point() {
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_testcancel();
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

constexpr int POLL_MS = 100;

// A device that failed or hung up stays readable, so the next try would fail at once: wait
// as long as a quiet poll would before trying again, and report the first failure of a
// run only, until the device gives bytes or falls quiet again.
struct failure_run {
  bool reported = false;
  bool first() {
    bool was = reported;
    reported = true;
    return !was;
  }
  void pause() const { usleep(POLL_MS * 1000); }
  void end() { reported = false; }
};

[[noreturn]] UNWOUND_BY_CANCEL void read_keys(key_device& dev, int (*to_event)(const uint8_t*, input_event_t*)) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  keep_alarm_off_this_thread();
  failure_run failing;
  for (;;) {
    cancellation_point();
    sched_yield();
    pollfd p{dev.fd, POLLIN, 0};
    int ready = poll(&p, 1, POLL_MS);
    if (ready < 0) {
      if (failing.first()) printf("Error :%s: %s poll failed.(%s)\n", dev.reader_name, dev.name, strerror(errno));
      failing.pause();
      continue;
    }
    if (ready == 0) {
      failing.end();
      continue;
    }
    uint8_t bytes[2];
    ssize_t got = read(dev.fd, bytes, sizeof bytes);
    if (got < 0) {
      if (failing.first()) printf("Error :%s: %s read failed.(%s)\n", dev.reader_name, dev.name, strerror(errno));
      failing.pause();
      continue;
    }
    if (got == 0) {  // hung up
      if (failing.first()) printf("Error :%s: read size mismatch.(%d)\n", dev.reader_name, int(got));
      failing.pause();
      continue;
    }
    failing.end();
    if (got != 2) {
      printf("Error :%s: read size mismatch.(%d)\n", dev.reader_name, int(got));
      continue;
    }
    input_event_t event{};
    if (to_event(bytes, &event)) event_push(&event);
  }
}

int start(key_device& dev, void* (*reader)(void*), bool report_create_errno) {
  dev.fd = open(dev.name[0] == 'r' ? platform_rcu_path() : platform_fp_path(), O_RDWR);
  if (dev.fd < 0) {
    printf("Error :%s: %s open failed.(%s)\n", dev.init_name, dev.name, strerror(errno));
    return -1;
  }
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) {
    printf("Error :%s: pthread_attr_init failed.(%s)\n", dev.init_name, strerror(rc));
    return -1;
  }
  rc = pthread_create(&dev.thread, &attr, reader, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    printf("Error :%s: pthread_create failed.(%s)\n", dev.init_name, strerror(report_create_errno ? rc : errno));
    return -1;
  }
  dev.running = true;
  return 0;
}

void stop(key_device& dev) {
  if (dev.running) {
    if (pthread_cancel(dev.thread) != 0) printf("Error :%s: pthread_cancel failed.\n", dev.cleanup_name);
    if (pthread_join(dev.thread, nullptr) != 0) printf("Error :%s: pthread_join failed.\n", dev.cleanup_name);
    dev.running = false;
  }
  if (dev.fd >= 0) close(dev.fd);
  dev.fd = -1;
}

uint16_t big_endian_value(const uint8_t bytes[2]) { return uint16_t(bytes[0] << 8 | bytes[1]); }

constexpr uint16_t NO_KEY = 0x00FF;

}  // namespace

int rcu_event_from_bytes(const uint8_t bytes[2], input_event_t* event) {
  uint16_t value = big_endian_value(bytes);
  if (value == NO_KEY) return 0;
  event->type = EV_TYPE_RCU;
  event->code = value;
  return 1;
}

// The front panel reports its buttons active-low in the low byte.
int fp_event_from_bytes(const uint8_t bytes[2], input_event_t* event) {
  uint16_t value = big_endian_value(bytes);
  if (value == NO_KEY) return 0;
  event->type = EV_TYPE_FP;
  event->code = ~value & 0xFFu;
  return 1;
}

UNWOUND_BY_CANCEL void* rcu_get_key(void*) { read_keys(g_rcu, rcu_event_from_bytes); }
UNWOUND_BY_CANCEL void* fp_get_key(void*) { read_keys(g_fp, fp_event_from_bytes); }

int rcu_init() { return start(g_rcu, rcu_get_key, true); }
int fp_init() { return start(g_fp, fp_get_key, false); }
void rcu_cleanup() { stop(g_rcu); }
void fp_cleanup() { stop(g_fp); }
