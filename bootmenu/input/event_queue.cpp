#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

#include "input/input.h"

namespace {

struct node {
  input_event_t event;
  node* next;
};

node* g_head = nullptr;
int32_t g_count = 0;
pthread_mutex_t g_lock;
pthread_cond_t g_pushed;
volatile sig_atomic_t g_interrupted = 0;

// A signal handler may not touch the condition variable, so the wait is cut into slices
// and looks for an interruption between them; the clock is the monotonic one, so setting
// the time at boot neither stretches nor cuts a slice.
constexpr long WAIT_SLICE_NS = 50 * 1000 * 1000;

void wait_one_slice() {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += WAIT_SLICE_NS;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_cond_clockwait(&g_pushed, &g_lock, CLOCK_MONOTONIC, &until);
}

}  // namespace

int event_init() {
  g_head = nullptr;
  g_count = 0;
  g_interrupted = 0;
  pthread_mutex_init(&g_lock, nullptr);
  pthread_cond_init(&g_pushed, nullptr);
  return 0;
}

void event_cleanup() {
  pthread_cond_destroy(&g_pushed);
  pthread_mutex_destroy(&g_lock);
}

int event_push(const input_event_t* event) {
  auto* n = static_cast<node*>(malloc(sizeof(node)));
  if (!n) {
    printf("Error :%s: no memory.\n", "event_push");
    return -1;
  }
  n->event = *event;
  n->next = nullptr;
  pthread_mutex_lock(&g_lock);
  node** tail = &g_head;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  ++g_count;
  pthread_cond_broadcast(&g_pushed);
  pthread_mutex_unlock(&g_lock);
  return 0;
}

int event_pop(input_event_t* event) {
  pthread_mutex_lock(&g_lock);
  // one wait, until an event comes or the wait is interrupted
  while (g_count < 1 && !g_interrupted) wait_one_slice();
  if (g_count > 0) {
    node* n = g_head;
    *event = n->event;
    g_head = n->next;
    --g_count;
    pthread_mutex_unlock(&g_lock);
    free(n);
    return 0;
  }
  g_interrupted = 0;
  pthread_mutex_unlock(&g_lock);
  printf("Error :%s: no event.\n", "event_pop");
  return -1;
}

void event_interrupt() { g_interrupted = 1; }

int event_count() {
  pthread_mutex_lock(&g_lock);
  int count = g_count;
  pthread_mutex_unlock(&g_lock);
  return count;
}
