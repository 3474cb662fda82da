#pragma once
// Writes small font files for the tests, byte by byte and big-endian, the way the
// receiver expects them. Plain C I/O so the big-endian self-check can use it too.
#include <cstdint>
#include <cstdio>
#include <cstring>

struct test_glyph {
  uint16_t code;
  uint16_t bitmap;
  uint8_t advance;
};

struct test_font {
  int cell = 8;
  int row_bytes = 1;
  const test_glyph* glyphs = nullptr;
  int glyph_count = 0;
  const uint8_t* bitmaps = nullptr;  // bitmap_count * cell * row_bytes
  int bitmap_count = 0;
  uint32_t magic = 0x0008C563;
  const char* file_name = "VORN Font File";
  const char* font_name = "Test 8";
};

inline void put_be(FILE* f, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) fputc(int((v >> (8 * i)) & 0xFF), f);
}

inline void put_field(FILE* f, const char* text) {
  char field[32] = {};
  strncpy(field, text, sizeof field - 1);
  fwrite(field, 1, sizeof field, f);
}

inline bool write_test_font(const char* path, const test_font& font) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  put_field(f, font.file_name);
  put_be(f, font.magic, 4);
  put_be(f, 0, 4);
  fputc(font.cell, f);
  fputc(font.row_bytes, f);
  put_field(f, font.font_name);
  put_be(f, uint32_t(font.glyph_count), 4);
  for (int c = 0; c < font.cell; ++c) fputc(0x80 >> (c % 8), f);
  for (int i = 0; i < font.glyph_count; ++i) {
    put_be(f, font.glyphs[i].code, 2);
    put_be(f, font.glyphs[i].bitmap, 2);
    fputc(font.glyphs[i].advance, f);
    fputc(0, f);
  }
  fwrite(font.bitmaps, 1, size_t(font.bitmap_count) * font.cell * font.row_bytes, f);
  return fclose(f) == 0;
}
