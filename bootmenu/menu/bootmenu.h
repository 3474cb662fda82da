#pragma once
// The boot menu: configuration, image list, menu drawing, keys and the hand-off.
// All state is process-wide: the alarm handler reads it as well as the main thread.
#include "input/input.h"

constexpr int MENU_SLOTS = 30;
constexpr int MENU_NAME_SIZE = 120;  // 119 characters and the terminator
constexpr int MENU_PATH_SIZE = 256;
constexpr int MENU_PAGE_SIZE = 7;
constexpr int MENU_DEFAULT_TIMEOUT = 10;
constexpr char MENU_FLASH[] = "FLASH";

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

// back to the start values (the program starts with them; tests reset between cases)
void menu_reset_state();

// Copies the boot path; -1 when it does not fit (it is then not used at all).
int set_boot_path(const char* path);

// Image names as the desktop program makes them: not empty, only letters, digits and
// the underscore. Only such names reach the boot script.
bool image_name_allowed(const char* name);

void read_cfg();
int scan_images();
// Ends the process with status 1 once both files are written; returns only on failure.
void write_cfg();

void menu_init(int count, int start_cursor);
void draw_menu();
void draw_menu_line(int line, int index, bool highlighted);
int dispatch_event(const input_event_t* event);
int default_keyhandler(const input_event_t* event);
void timeout_handler(int signal);

// The program: start-up, menu, main loop; gives the exit status.
int bootmenu_main(int argc, char** argv);
