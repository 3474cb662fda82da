// Start, main loop and end of the boot menu.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "display/fb.h"
#include "display/font.h"
#include "input/input.h"
#include "menu/bootmenu.h"
#include "platform/platform.h"

namespace {

// What start-up has set up, undone newest first when a later step fails.
struct started {
  bool events = false, rcu = false, fp = false;
  void undo() const {
    if (fp) fp_cleanup();
    if (rcu) rcu_cleanup();
    if (events) event_cleanup();
    fb_cleanup();
  }
};

int run_menu_loop() {
  for (;;) {
    // a time-out that came while a key was handled boots what the key left selected
    if (handle_timeout()) continue;  // the hand-off failed; no further alarm comes
    input_event_t event{};
    if (event_pop(&event) == 0) {
      int result = dispatch_event(&event);
      if (result != 0) return result;
    } else if (!timeout_pending) {
      usleep(100 * 1000);
    }
  }
}

void start_countdown() {
  signal(SIGALRM, timeout_handler);
  // a time-out of 0 means no count-down at all
  if (timeout > 0) platform_start_alarm(unsigned(timeout));
}

}  // namespace

int bootmenu_main(int argc, char** argv) {
  menu_reset_state();
  if (fb_init() != 0) return 0;
  started up;
  up.events = event_init() == 0;
  up.rcu = up.events && rcu_init() == 0;
  up.fp = up.rcu && fp_init() == 0;
  if (!up.fp || font_init() != 0) {
    up.undo();
    return 0;
  }
  if (argc != 2) {
    printf("Usage: %s path\n", argv[0]);
    return -1;
  }
  // a boot path that does not fit would hand over to the wrong place
  if (set_boot_path(argv[1]) != 0) {
    printf("Error :%s: boot path too long.(%s)\n", "main", argv[1]);
    return -1;
  }
  read_cfg();
  int count = scan_images();
  if (count == 1) {
    write_cfg();
    return -1;
  }
  menu_init(count, preselected);
  start_countdown();
  int result = run_menu_loop();
  up.undo();
  return result;
}
