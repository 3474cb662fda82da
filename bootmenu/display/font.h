#pragma once
// The menu font and the menu's text drawing.
#include <cstdint>

extern int g_menu_font;  // -1 until font_init

int font_init();
// 8-bit text, each byte its own character code, in the menu font; box height 0
int draw_text(int x, int y, int box_width, const char* text, int length, int flags, int colour);
