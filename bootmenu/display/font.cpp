/*
 * Opens the menu font once at start-up and draws 8-bit text in it: each byte becomes its own code
 * through the last page, then the aligned string drawing gets box height 0, so vertical flags
 * never move the text.
 */
#include "display/font.h"

#include <cstdio>
#include <cstdlib>

#include "display/dbf.h"
#include "platform/platform.h"

int g_menu_font = -1;

int font_init() {
  g_menu_font = DBF_OpenDBF(platform_font_path());
  if (g_menu_font < 0) {
    printf("Error :%s: font open failed.\n", "font_init");
    return -1;
  }
  return 0;
}

int draw_text(int x, int y, int box_width, const char* text, int length, int flags, int colour) {
  if (length < 0) return -1;
  // menu lines are short; only a longer text takes its buffer from the heap
  uint16_t local[512];
  // Longer text takes a heap buffer, freed before returning.
  uint16_t* codes = length <= 512 ? local : static_cast<uint16_t*>(malloc(sizeof(uint16_t) * size_t(length)));
  if (!codes) return -1;
  int result = -1;
  if (DBF_ConvertString(reinterpret_cast<const uint8_t*>(text), codes, length, DBF_PAGES - 1) == length)
    result = DBF_DrawStringAligned(g_menu_font, x, y, box_width, 0, codes, length, flags, colour);
  if (codes != local) free(codes);
  return result;
}
