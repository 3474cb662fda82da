#include "display/fb.h"

#include <cstdio>
#include <cstring>

namespace {
fb_screen g_screen;
bool g_open = false;

unsigned min_u(unsigned a, unsigned b) { return a < b ? a : b; }
}  // namespace

const fb_screen& fb_current_screen() { return g_screen; }

int fb_init() {
  if (platform_fb_open(&g_screen) != 0) return -1;
  g_open = true;
  if (fb_set_palette() != 0) return -1;
  fb_fill_rect(0, 0, int(min_u(720, g_screen.xres)), int(min_u(576, g_screen.yres)), FB_CLEAR_COLOUR);
  return 0;
}

void fb_cleanup() {
  if (!g_open) return;
  platform_fb_close(&g_screen);
  g_screen = fb_screen{};
  g_open = false;
}

int fb_set_palette() {
  // the driver takes 16-bit values: the byte goes into the high half
  uint16_t red[256], green[256], blue[256], transp[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = uint16_t(fb_palette.red[i] << 8);
    green[i] = uint16_t(fb_palette.green[i] << 8);
    blue[i] = uint16_t(fb_palette.blue[i] << 8);
    transp[i] = uint16_t(fb_palette.transp[i] << 8);
  }
  return platform_fb_put_palette(red, green, blue, transp);
}

int fb_fill_rect(int x, int y, int w, int h, int colour) {
  if (!g_screen.mem || w <= 0 || h <= 0) return 0;
  // the menu never passes negative coordinates; clip them rather than write before the screen
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  // a rectangle that starts beyond the right edge would make the clipped width wrap
  if (w <= 0 || unsigned(x) >= g_screen.xres) return 0;
  unsigned bottom = min_u(unsigned(y) + unsigned(h), g_screen.yres);
  unsigned width = unsigned(w);
  if (unsigned(x) + width > g_screen.xres) width = g_screen.xres - unsigned(x);
  // memset stores whole words once the row is aligned
  for (unsigned row = unsigned(y); row < bottom; ++row)
    memset(g_screen.mem + size_t(row) * g_screen.xres + unsigned(x), colour & 0xFF, width);
  return 0;
}

int fb_draw_bitmap(int x, int y, int w, int h, const uint16_t* bits, int colour) {
  if (!g_screen.mem) return -1;
  if (unsigned(x) + unsigned(w) > g_screen.xres || unsigned(y) + unsigned(h) > g_screen.yres ||
      x < 0 || y < 0 || w < 0 || h < 0) {
    printf("Error :%s: out of boundary.\n", "fb_draw_bitmap");
    return -1;
  }
  const int words = (w + 15) / 16;
  for (int row = 0; row < h; ++row) {
    uint8_t* line = g_screen.mem + size_t(y + row) * g_screen.xres + x;
    for (int col = 0; col < w; ++col) {
      uint16_t word = bits[row * words + col / 16];
      if (word & (0x8000u >> (col % 16))) line[col] = uint8_t(colour);
    }
  }
  return 0;
}

void fb_flush() {
  if (g_screen.mem) platform_fb_flush(g_screen);
}
