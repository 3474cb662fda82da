// The simulation program's screenshots: every finished picture, in the palette's
// colours, as BOOTMENU_SIM_SHOTS/frame-NNN.png.
#include "platform/sim.h"

#include <cstdio>
#include <cstdlib>
#include <png.h>

namespace {

// Owns the output file, so every return from write_png closes it, the setjmp error path included.
struct png_file {
  FILE* f;
  explicit png_file(const char* path) : f(fopen(path, "wb")) {}
  ~png_file() { if (f) fclose(f); }
};

// Writes the screen as 8-bit RGB one row at a time, turning each palette index into the high bytes
// of its 16-bit entries. It returns false if the file, libpng or the row buffer fails.
bool write_png(const char* path, const fb_screen& screen) {
  png_file out(path);
  if (!out.f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng jumps back here with setjmp returning nonzero when a later call fails, so that case
  // also ends in destroy and false.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out.f);
  png_set_IHDR(png, info, screen.xres, screen.yres, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  auto* row = static_cast<png_byte*>(malloc(size_t(screen.xres) * 3));
  if (!row) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  for (uint32_t y = 0; y < screen.yres; ++y) {
    for (uint32_t x = 0; x < screen.xres; ++x) {
      uint8_t index = screen.mem[size_t(y) * screen.xres + x];
      // the transparent entry shows what the video behind it would: black
      bool clear = sim_palette(3)[index] >> 8 == 255;
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = clear ? 0 : png_byte(sim_palette(c)[index] >> 8);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  free(row);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Without BOOTMENU_SIM_SHOTS nothing is written; frame 7 becomes frame-007.png in that folder.
void shoot(const fb_screen& screen, int frame) {
  const char* dir = getenv("BOOTMENU_SIM_SHOTS");
  if (!dir || !*dir) return;
  char path[4096];
  snprintf(path, sizeof path, "%s/frame-%03d.png", dir, frame);
  if (!write_png(path, screen)) printf("Error :%s: cannot write %s\n", "sim", path);
}

// Static initialisation registers shoot as the flush hook whenever this file is linked into the
// program.
const bool registered = (sim_set_flush_hook(&shoot), true);

}  // namespace
