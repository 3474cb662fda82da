#pragma once
// The screen: an 8-bit palette framebuffer, rectangle fills and one-colour bitmaps.
#include <cstdint>

#include "platform/platform.h"

// The palette the menu loads: red, green, blue and transparency, one byte each.
struct fb_palette_tables {
  uint8_t red[256], green[256], blue[256], transp[256];
};
extern const fb_palette_tables fb_palette;

constexpr int FB_CLEAR_COLOUR = 1;  // the one transparent entry

int fb_init();
void fb_cleanup();
int fb_set_palette();
int fb_fill_rect(int x, int y, int w, int h, int colour);
// bits: h rows of ceil(w / 16) words, the most significant bit leftmost
int fb_draw_bitmap(int x, int y, int w, int h, const uint16_t* bits, int colour);
// a picture is finished (the simulation keeps a copy; the receiver needs nothing)
void fb_flush();

// The mapped screen, for the font code and for tests.
const fb_screen& fb_current_screen();
