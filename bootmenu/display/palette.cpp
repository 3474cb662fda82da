#include "display/fb.h"

namespace {

// The menu's five entries; every other entry is an opaque colour from a fixed mix of
// grey ramps and a colour cube that nothing draws with.
constexpr fb_palette_tables make_palette() {
  fb_palette_tables p{};
  for (int i = 0; i < 256; ++i) {
    p.red[i] = uint8_t((i * 37) & 0xFF);
    p.green[i] = uint8_t((i * 73 + 40) & 0xFF);
    p.blue[i] = uint8_t((i * 151 + 90) & 0xFF);
    p.transp[i] = 0;
  }
  struct entry { int index; uint8_t r, g, b, t; };
  constexpr entry menu[] = {
      {1, 0, 255, 255, 255},   // clear: fully transparent
      {37, 255, 255, 255, 0},  // white text
      {60, 184, 191, 202, 0},  // highlighted line
      {114, 122, 147, 175, 0}, // normal line
      {160, 16, 20, 96, 0},    // title bar, highlighted text
  };
  for (const entry& e : menu) {
    p.red[e.index] = e.r;
    p.green[e.index] = e.g;
    p.blue[e.index] = e.b;
    p.transp[e.index] = e.t;
  }
  return p;
}

}  // namespace

constinit const fb_palette_tables fb_palette = make_palette();
