#include <cstdio>
#include <cstdlib>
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

}  // namespace

int event_init() {
  g_head = nullptr;
  g_count = 0;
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
  if (g_count < 1) pthread_cond_wait(&g_pushed, &g_lock);  // one wait: the caller retries
  if (g_count > 0) {
    node* n = g_head;
    *event = n->event;
    g_head = n->next;
    --g_count;
    pthread_mutex_unlock(&g_lock);
    free(n);
    return 0;
  }
  pthread_mutex_unlock(&g_lock);
  printf("Error :%s: no event.\n", "event_pop");
  return -1;
}

int event_count() {
  pthread_mutex_lock(&g_lock);
  int count = g_count;
  pthread_mutex_unlock(&g_lock);
  return count;
}
