// fontconv: renders a TrueType font with FreeType into the receiver's bitmap font file.
//   fontconv --font LiberationSans-Regular.ttf --size 18 --out vorn_arial.fnt
// The file: a 78-byte header, one column mask per cell column, 6-byte glyph records,
// then one cell-high bitmap per glyph; every number big-endian.
#include <CLI/CLI.hpp>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char FILE_NAME[] = "VORN Font File";
constexpr uint32_t MAGIC = 0x0008C563;

// One record per character that made it into the file: code is the character code, bitmap an index
// into font_image::bitmaps, and advance the pen step in whole pixels, clamped to 255.
struct glyph {
  uint16_t code;
  uint16_t bitmap;
  uint8_t advance;
};

// Cells are square: cell is both the bitmap height and the widest column kept, and row_bytes packs
// cell bits per row, e.g. cell 21 gives (21 + 7) / 8 = 3 bytes.
struct font_image {
  int cell = 0;
  int row_bytes = 0;
  std::string name;
  std::vector<glyph> glyphs;
  std::vector<std::vector<uint8_t>> bitmaps;
};

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, uint16_t(v >> 16));
  put16(out, uint16_t(v));
}

// Keeps at most size - 1 bytes so that a NUL always ends the field, then pads with NULs to exactly
// size bytes; a 40-character name in a 32-byte field keeps 31 characters.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  std::string field = text.substr(0, size - 1);
  field.resize(size, '\0');
  out.insert(out.end(), field.begin(), field.end());
}

// One glyph rendered one bit deep, placed on the baseline of a cell-high bitmap; pixels
// that fall outside the cell are cut.
std::vector<uint8_t> render_cell(const FT_GlyphSlot slot, const font_image& font, int baseline) {
  std::vector<uint8_t> cell(size_t(font.cell) * font.row_bytes, 0);
  const FT_Bitmap& bm = slot->bitmap;
  // A negative left bearing is not cut off but moves the glyph to column 0; top puts the glyph's
  // first row bitmap_top rows above the baseline row.
  int left = slot->bitmap_left < 0 ? 0 : slot->bitmap_left;
  int top = baseline - slot->bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r) {
    int row = top + int(r);
    if (row < 0 || row >= font.cell) continue;
    const uint8_t* src = bm.buffer + long(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c) {
      int col = left + int(c);
      if (col >= font.cell || col >= font.row_bytes * 8) continue;
      // Monochrome bitmaps hold eight pixels per byte, high bit first; any other pixel mode gives
      // one byte per pixel, counted as set from 128 up.
      bool set = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (src[c / 8] & (0x80 >> (c % 8))) : src[c] >= 128;
      if (set) cell[size_t(row) * font.row_bytes + col / 8] |= uint8_t(0x80 >> (col % 8));
    }
  }
  return cell;
}

int render(const std::string& ttf, int pixels, const std::vector<std::pair<int, int>>& ranges, font_image& font) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return -1;
  FT_Face face;
  if (FT_New_Face(lib, ttf.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels))) {
    fprintf(stderr, "fontconv: cannot load %s at %d pixels\n", ttf.c_str(), pixels);
    FT_Done_FreeType(lib);
    return -1;
  }
  // Size metrics are 26.6 fixed point and adding 63 before the shift rounds up, so an ascender of
  // 1090 (17.03 px) takes 18 rows; FreeType's descender is negative, hence the negation.
  int ascender = int((face->size->metrics.ascender + 63) >> 6);
  int descender = int((-face->size->metrics.descender + 63) >> 6);
  font.cell = ascender + descender;
  font.row_bytes = (font.cell + 7) / 8;
  font.name = std::string(face->family_name) + " " + std::to_string(pixels);
  std::map<std::vector<uint8_t>, uint16_t> shared;  // identical bitmaps are stored once
  for (auto [first, last] : ranges) {
    for (int code = first; code <= last; ++code) {
      FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
      // A code the face has no glyph for is left out of the file, except the space, which is still
      // rendered and kept.
      if (index == 0 && code != ' ') continue;
      if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
      std::vector<uint8_t> cell = render_cell(face->glyph, font, ascender);
      // emplace only inserts a bitmap it has not seen, so two codes that render blank share one
      // bitmap index and the bitmap is stored once.
      auto [it, added] = shared.emplace(cell, uint16_t(font.bitmaps.size()));
      if (added) font.bitmaps.push_back(cell);
      // Rounded to the nearest pixel (+32 before the 26.6 shift) and clamped because the record
      // holds one byte.
      long advance = (face->glyph->advance.x + 32) >> 6;
      font.glyphs.push_back({uint16_t(code), it->second, uint8_t(advance > 255 ? 255 : advance)});
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}

std::vector<uint8_t> encode(const font_image& font) {
  std::vector<uint8_t> out;
  put_text(out, FILE_NAME, 32);
  put32(out, MAGIC);
  put32(out, 0);  // reserved
  out.push_back(uint8_t(font.cell));
  out.push_back(uint8_t(font.row_bytes));
  put_text(out, font.name, 32);
  put32(out, uint32_t(font.glyphs.size()));
  // One mask per cell column, 0x80 >> (c % 8), that column's bit within its row byte, so columns
  // 0, 8 and 16 all get 0x80.
  for (int c = 0; c < font.cell; ++c) out.push_back(uint8_t(0x80 >> (c % 8)));
  for (const glyph& g : font.glyphs) {
    put16(out, g.code);
    put16(out, g.bitmap);
    out.push_back(g.advance);
    out.push_back(0);
  }
  for (const auto& bitmap : font.bitmaps) out.insert(out.end(), bitmap.begin(), bitmap.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Renders a TrueType font into a receiver bitmap font file"};
  std::string ttf, out;
  int pixels = 18;
  app.add_option("--font", ttf, "TrueType font file")->required()->check(CLI::ExistingFile);
  app.add_option("--size", pixels, "pixel size")->check(CLI::Range(6, 120));
  app.add_option("--out", out, "font file to write")->required();
  CLI11_PARSE(app, argc, argv);

  // printable ASCII and Latin-1: the menu takes each byte of a name as its own code
  font_image font;
  if (render(ttf, pixels, {{0x20, 0x7E}, {0xA0, 0xFF}}, font) != 0) return 1;
  if (font.cell > 255) {
    fprintf(stderr, "fontconv: cell of %d pixels does not fit the file\n", font.cell);
    return 1;
  }
  std::vector<uint8_t> bytes = encode(font);
  // Writing to OUT.tmp and renaming it afterwards leaves an existing OUT untouched when writing
  // fails; the temporary is removed then.
  std::string temp = out + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "fontconv: cannot write %s\n", temp.c_str());
    return 1;
  }
  bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is checked too, as buffered bytes may only fail to reach the file when it is closed.
  written = fclose(f) == 0 && written;
  if (!written || rename(temp.c_str(), out.c_str()) != 0) {
    remove(temp.c_str());
    fprintf(stderr, "fontconv: cannot write %s\n", out.c_str());
    return 1;
  }
  printf("fontconv: %s, %zu glyphs, cell %d, %zu bytes\n", out.c_str(), font.glyphs.size(), font.cell, bytes.size());
  return 0;
}
