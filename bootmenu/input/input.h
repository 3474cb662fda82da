#pragma once
// Keys from the remote control and the front panel: one reader thread per device
// pushes input events into a process-wide queue; the main thread pops them.
#include <cstdint>

constexpr int32_t EV_TYPE_RCU = 1;  // remote control
constexpr int32_t EV_TYPE_FP = 2;   // front panel

struct input_event_t {
  int32_t type;
  uint32_t code;
  uint32_t spare;  // carried through unchanged
};

int event_init();
void event_cleanup();
int event_push(const input_event_t* event);
// The oldest event; waits for one. -1 when the wait was interrupted (event_interrupt).
int event_pop(input_event_t* event);
// Ends the wait of event_pop (within 50 ms), or the next one if none is waiting. Safe in
// a signal handler: it only marks.
void event_interrupt();
int event_count();

int rcu_init();
void rcu_cleanup();
int fp_init();
void fp_cleanup();
void* rcu_get_key(void*);
void* fp_get_key(void*);

// What one 2-byte read of a key device gives: 1 and the event, or 0 for no event.
// The devices send the value big-endian, whatever the reading machine's order.
int rcu_event_from_bytes(const uint8_t bytes[2], input_event_t* event);
int fp_event_from_bytes(const uint8_t bytes[2], input_event_t* event);
