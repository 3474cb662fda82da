// Menu state, drawing and keys.
#include <cstdio>
#include <cstring>

#include "display/dbf.h"
#include "display/fb.h"
#include "display/font.h"
#include "menu/bootmenu.h"

char boot_path[MENU_PATH_SIZE];
char selected_name[MENU_PATH_SIZE];
int timeout;
const char* title = "MultiBoot MENU 1.0 by ZENTRO";
char image_list[MENU_SLOTS][MENU_NAME_SIZE];
int entry_count;
int preselected;
int cursor;
int page_size;
key_handler_fn key_handler;
volatile sig_atomic_t timeout_pending;

namespace {

// geometry and colours of the menu
constexpr int BAR_X = 150, BAR_WIDTH = 400;
constexpr int TITLE_Y = 150, TITLE_HEIGHT = 50, TITLE_TEXT_Y = 170;
constexpr int LINE_Y = 205, LINE_STEP = 35, LINE_HEIGHT = 30, LINE_TEXT_DY = 7;
constexpr int TEXT_X = 165, TEXT_WIDTH = 370;
constexpr int COLOUR_TITLE_BAR = 160, COLOUR_TEXT = 37;
constexpr int COLOUR_LINE = 114, COLOUR_LINE_HIGHLIGHT = 60, COLOUR_TEXT_HIGHLIGHT = 160;
constexpr int FLAG_LEFT = 0x01;

// remote codes (low 8 bits) and front panel codes
constexpr uint32_t RCU_UP = 0x21, RCU_DOWN = 0x22, RCU_OK = 0x25;
constexpr uint32_t FP_UP = 0x01, FP_DOWN = 0x08, FP_OK = 0x20;

void draw_label(int x, int y, int box_width, const char* text, int flags, int colour) {
  draw_text(x, y, box_width, text, int(strlen(text)), flags, colour);
}

void move_cursor(int step) {
  cursor += step;
  if (cursor < 0) cursor = entry_count - 1;
  if (cursor > entry_count - 1) cursor = 0;
  draw_menu();
}

void boot_highlighted() {
  fb_fill_rect(0, 0, 720, 576, FB_CLEAR_COLOUR);
  fb_flush();
  printf(">>> select folder : %s \n", image_list[cursor]);
  write_cfg();
}

void remote_key(uint32_t code) {
  switch (code & 0xFF) {
    case RCU_UP: move_cursor(-1); break;
    case RCU_DOWN: move_cursor(+1); break;
    case RCU_OK: boot_highlighted(); break;
    default: printf("%s : unknown key code(0x%x)\n", "default_keyhandler", code);
  }
}

void front_panel_key(uint32_t code) {
  printf("EV_TYPE_FP %x\n", code);
  switch (code) {
    case FP_UP: move_cursor(-1); break;
    case FP_DOWN: move_cursor(+1); break;
    case FP_OK: boot_highlighted(); break;
    default: printf("%s : unknown fp key code(0x%x)\n", "default_keyhandler", code);
  }
}

}  // namespace

void menu_reset_state() {
  memset(boot_path, 0, sizeof boot_path);
  snprintf(selected_name, sizeof selected_name, "%s", MENU_FLASH);
  timeout = MENU_DEFAULT_TIMEOUT;
  memset(image_list, 0, sizeof image_list);
  snprintf(image_list[0], MENU_NAME_SIZE, "%s", MENU_FLASH);
  entry_count = 1;
  preselected = 0;
  cursor = 0;
  page_size = MENU_PAGE_SIZE;
  key_handler = nullptr;
  timeout_pending = 0;
}

int set_boot_path(const char* path) {
  if (strlen(path) >= sizeof boot_path) return -1;
  snprintf(boot_path, sizeof boot_path, "%s", path);
  return 0;
}

void menu_init(int count, int start_cursor) {
  entry_count = count;
  cursor = start_cursor;
  page_size = MENU_PAGE_SIZE;
  draw_menu();
  key_handler = default_keyhandler;
}

void draw_menu() {
  fb_fill_rect(BAR_X, TITLE_Y, BAR_WIDTH, TITLE_HEIGHT, COLOUR_TITLE_BAR);
  draw_label(BAR_X, TITLE_TEXT_Y, BAR_WIDTH, title, DBF_ALIGN_HCENTER, COLOUR_TEXT);
  // the page scrolls so that a cursor beyond the first page sits on the bottom line
  int first = 0;
  int lines = entry_count;
  if (entry_count > page_size) {
    lines = page_size;
    if (cursor >= page_size) first = cursor - (page_size - 1);
  }
  for (int line = 0; line < lines; ++line)
    draw_menu_line(line, first + line, first + line == cursor);
  fb_flush();
}

// The selected name is written here and read by the hand-off, both on the main thread
// only: the alarm no longer reads it in the middle of this copy.
void draw_menu_line(int line, int index, bool highlighted) {
  printf(" line :%d, index[%d], %d\n", line, index, highlighted ? 1 : 0);
  if (highlighted) snprintf(selected_name, sizeof selected_name, "%s", image_list[index]);
  char text[MENU_NAME_SIZE + 8];
  snprintf(text, sizeof text, highlighted ? "--> %s" : "      %s", image_list[index]);
  int y = LINE_Y + LINE_STEP * line;
  fb_fill_rect(BAR_X, y, BAR_WIDTH, LINE_HEIGHT, highlighted ? COLOUR_LINE_HIGHLIGHT : COLOUR_LINE);
  draw_label(TEXT_X, y + LINE_TEXT_DY, TEXT_WIDTH, text, FLAG_LEFT,
             highlighted ? COLOUR_TEXT_HIGHLIGHT : COLOUR_TEXT);
}

int dispatch_event(const input_event_t* event) {
  if (!key_handler) return -1;
  return key_handler(event);
}

int default_keyhandler(const input_event_t* event) {
  switch (event->type) {
    case EV_TYPE_RCU: remote_key(event->code); break;
    case EV_TYPE_FP: front_panel_key(event->code); break;
    default: printf("Error :%s: unknown type event.(%d)\n", "default_keyhandler", event->type);
  }
  return 0;
}

// The alarm may come while the main thread is anywhere, inside the allocator or halfway
// through copying the selected name: the handler only marks the time-out and ends the
// wait for keys; the main loop does the hand-off.
void timeout_handler(int) {
  timeout_pending = 1;
  event_interrupt();
}

bool handle_timeout() {
  if (!timeout_pending) return false;
  timeout_pending = 0;
  puts(">>>TIME OUT");
  write_cfg();
  return true;
}
