#pragma once
// The boot menu: configuration, image list, menu drawing, keys and the hand-off.
// All state is process-wide and belongs to the main thread; the alarm handler only sets
// timeout_pending.
#include <csignal>

#include "input/input.h"

constexpr int MENU_SLOTS = 30;
constexpr int MENU_NAME_SIZE = 120;  // 119 characters and the terminator
constexpr int MENU_PATH_SIZE = 256;
constexpr int MENU_PAGE_SIZE = 7;
constexpr int MENU_DEFAULT_TIMEOUT = 10;
constexpr char MENU_FLASH[] = "FLASH";
constexpr int MENU_EXIT_HANDED_OVER = 1;     // the boot script was written
constexpr int MENU_EXIT_WRITE_FAILED = 255;  // a write failed: no script to run

using key_handler_fn = int (*)(const input_event_t* event);

extern char boot_path[MENU_PATH_SIZE];
extern char selected_name[MENU_PATH_SIZE];
extern int timeout;
extern const char* title;
extern char image_list[MENU_SLOTS][MENU_NAME_SIZE];
extern int entry_count;
extern int preselected;
extern int cursor;
extern int page_size;
extern key_handler_fn key_handler;
// Set by the alarm; the main loop hands over when it sees it.
extern volatile sig_atomic_t timeout_pending;

// back to the start values (the program starts with them; tests reset between cases)
void menu_reset_state();

// Copies the boot path; -1 when it does not fit (it is then not used at all).
int set_boot_path(const char* path);

// Image names as the desktop program makes them: not empty, only letters, digits and
// the underscore. Only such names reach the boot script.
bool image_name_allowed(const char* name);

void read_cfg();
int scan_images();
// Ends the process with status 1 once both files are written, with status 255 when a
// write fails (a retry would meet the same full disk, and a menu left waiting would keep
// an unattended receiver from booting); returns when a file cannot be created at all, or
// the selected name is refused.
void write_cfg();

void menu_init(int count, int start_cursor);
void draw_menu();
void draw_menu_line(int line, int index, bool highlighted);
int dispatch_event(const input_event_t* event);
int default_keyhandler(const input_event_t* event);
// The alarm's handler: marks the time-out, nothing more.
void timeout_handler(int signal);
// On the main thread: the hand-off for a marked time-out. false when none was marked;
// true when the hand-off failed (a successful one ends the process).
bool handle_timeout();

// The program: start-up, menu, main loop; gives the exit status.
int bootmenu_main(int argc, char** argv);
