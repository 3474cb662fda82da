// The screen, the palette and the font library.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "display/dbf.h"
#include "display/dbf_codepages.h"
#include "display/fb.h"
#include "tests/font_fixture.h"
#include "tests/test_support.h"

namespace {

using Screen = ScreenTest;

// fb_init may clear only the top-left 720x576 area, so on an 800x600 screen the pixels right of
// and below it keep the noise the simulation starts with. Each palette value must be the 8-bit
// colour in the high byte of a 16-bit value, and only entry FB_CLEAR_COLOUR may be other than
// opaque.
TEST_F(Screen, InitLoadsThePaletteAsHighBytesAndClearsOnlyTheMenuArea) {
  open_screen("800x600");
  EXPECT_EQ(pixel(0, 0), FB_CLEAR_COLOUR);
  EXPECT_EQ(pixel(719, 575), FB_CLEAR_COLOUR);
  EXPECT_NE(pixel(720, 0), FB_CLEAR_COLOUR) << "beyond 720 columns stays as it was";
  EXPECT_NE(pixel(5, 576), FB_CLEAR_COLOUR) << "below 576 rows stays as it was";
  struct { int index; uint16_t r, g, b, t; } expected[] = {
      {1, 0x0000, 0xFF00, 0xFF00, 0xFF00},  {37, 0xFF00, 0xFF00, 0xFF00, 0},
      {60, 0xB800, 0xBF00, 0xCA00, 0},      {114, 0x7A00, 0x9300, 0xAF00, 0},
      {160, 0x1000, 0x1400, 0x6000, 0}};
  for (auto e : expected) {
    // SCOPED_TRACE adds the entry index to any failure inside this loop.
    SCOPED_TRACE(e.index);
    EXPECT_EQ(sim_palette(0)[e.index], e.r);
    EXPECT_EQ(sim_palette(1)[e.index], e.g);
    EXPECT_EQ(sim_palette(2)[e.index], e.b);
    EXPECT_EQ(sim_palette(3)[e.index], e.t);
  }
  for (int i = 0; i < 256; ++i) {
    if (i != FB_CLEAR_COLOUR) {
      EXPECT_EQ(sim_palette(3)[i], 0) << "entry " << i << " must be opaque";
    }
  }
}

// A screen smaller than 720x576 must be cleared completely, with no write beyond its bottom-right
// corner at 319,199.
TEST_F(Screen, SmallScreenIsClearedWhole) {
  open_screen("320x200");
  EXPECT_EQ(pixel(319, 199), FB_CLEAR_COLOUR);
}

// A 30x30 fill at 90,45 on a 100x50 screen is cut to columns 90 to 99 and rows 45 to 49, with
// nothing written left of it or above it.
TEST_F(Screen, FillIsClippedAtTheRightAndBottomEdges) {
  open_screen("100x50");
  fb_fill_rect(90, 45, 30, 30, 7);
  EXPECT_EQ(pixel(89, 45), FB_CLEAR_COLOUR);
  EXPECT_EQ(pixel(90, 45), 7);
  EXPECT_EQ(pixel(99, 49), 7);
  EXPECT_EQ(pixel(95, 44), FB_CLEAR_COLOUR);
}

// Each rectangle lies wholly outside the screen or has a zero or negative size. The call still
// returns 0, but no pixel may change, as the full scan below checks.
TEST_F(Screen, FillOutsideTheScreenWritesNothing) {
  open_screen("100x50");
  // a start beyond the right edge used to make the clipped width wrap round
  for (auto [x, y, w, h] : {std::tuple{100, 0, 10, 10}, {500, 0, 10, 10}, {0, 50, 10, 10},
                            {-20, -20, 10, 10}, {10, 10, 0, 5}, {10, 10, -5, 5}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y << "," << w << "," << h);
    EXPECT_EQ(fb_fill_rect(x, y, w, h, 9), 0);
  }
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(pixel(x, y), FB_CLEAR_COLOUR) << x << "," << y;
  // Clipped to columns and rows 0 to 4, so only a 5x5 corner is painted.
  fb_fill_rect(-5, -5, 10, 10, 9);  // negative corners are clipped
  EXPECT_EQ(pixel(0, 0), 9);
  EXPECT_EQ(pixel(4, 4), 9);
  EXPECT_EQ(pixel(5, 5), FB_CLEAR_COLOUR);
}

// Each 20-pixel row takes two 16-bit words, read from the most significant bit. In row 0, 0x8001
// sets pixels 0 and 15 (x 10 and 25) and 0x8000 sets pixel 16 (x 26); in row 1, 0x4000 sets pixel
// 17 (x 27, y 6). A bitmap that does not fit is refused whole with -1 and a message.
TEST_F(Screen, BitmapPaintsSetBitsMostSignificantFirstAndRefusesWhatDoesNotFit) {
  open_screen("100x50");
  const uint16_t bits[] = {0x8001, 0x8000, 0x0000, 0x4000};  // 2 rows of 2 words, width 20
  EXPECT_EQ(fb_draw_bitmap(10, 5, 20, 2, bits, 3), 0);
  EXPECT_EQ(pixel(10, 5), 3);
  EXPECT_EQ(pixel(25, 5), 3);
  EXPECT_EQ(pixel(26, 5), 3);
  EXPECT_EQ(pixel(11, 5), FB_CLEAR_COLOUR);
  EXPECT_EQ(pixel(27, 6), 3);
  testing::internal::CaptureStdout();
  // 90 + 16 passes the 100-pixel width.
  EXPECT_EQ(fb_draw_bitmap(90, 0, 16, 1, bits, 4), -1);
  // 49 + 2 rows passes the 50-pixel height.
  EXPECT_EQ(fb_draw_bitmap(0, 49, 16, 2, bits, 4), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error :fb_draw_bitmap: out of boundary.\nError :fb_draw_bitmap: out of boundary.\n");
  EXPECT_EQ(pixel(90, 0), FB_CLEAR_COLOUR) << "no clipping: nothing drawn";
}

// An 8-pixel font; bitmap 0 is a full block, bitmap 1 the left column only.
class Font : public ScreenTest {
 protected:
  // Temporary folder that holds the font file for each test.
  TempDir dir;
  std::string path = dir / "font.fnt";
  // Bitmap 0 has every row 0xFF; bitmap 1 has every row 0x80, the left column only.
  uint8_t bitmaps[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

  // Each record is code, bitmap index and advance. The fixture writes them with this class's two
  // bitmaps and opens the file, so the result is the new id or -1.
  int open_font(std::vector<test_glyph> glyphs, test_font font = {}) {
    font.glyphs = glyphs.data();
    font.glyph_count = int(glyphs.size());
    font.bitmaps = bitmaps;
    font.bitmap_count = 2;
    EXPECT_TRUE(write_test_font(path.c_str(), font));
    return DBF_OpenDBF(path.c_str());
  }
  // Closing ids 1 to 9 makes the next test's first open get id 1 again; closing an id that is not
  // open only returns -1.
  void TearDown() override {
    for (int id = 1; id < 10; ++id) DBF_CloseDBF(id);
    ScreenTest::TearDown();
  }
};

// On a refused header, DBF_OpenDBF prints the name and magic number it read from the file; a file
// that cannot be opened prints its path.
TEST_F(Font, RefusesAWrongMagicNumberOrName) {
  testing::internal::CaptureStdout();
  test_font off_by_one;
  off_by_one.magic = 0x0008C564;
  EXPECT_EQ(open_font({{'A', 0, 8}}, off_by_one), -1);
  test_font wrong_name;
  wrong_name.file_name = "VORN Font Fil";
  EXPECT_EQ(open_font({{'A', 0, 8}}, wrong_name), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "font name(VORN Font File), magic number(574820)\nfont name(VORN Font Fil), magic number(574819)\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(DBF_OpenDBF((dir / "missing.fnt").c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error :DBF_OpenDBF: font file open failed.(" + (dir / "missing.fnt") + ")\n");
}

// Codes 5, 2005 and 4005 share one bucket. Each must be found with its own advance and bitmap, and
// the later 'A' record with bitmap 1 and advance 7 must not replace the first.
TEST_F(Font, FirstRecordOfACodeWinsAndSharedBucketsFindEveryCode) {
  int id = open_font({{'A', 0, 5}, {5, 1, 3}, {2005, 0, 4}, {4005, 1, 6}, {'A', 1, 7}});
  ASSERT_EQ(id, 1);
  struct { uint16_t code; int advance; uint8_t first_byte; } cases[] = {
      {'A', 5, 0xFF}, {5, 3, 0x80}, {2005, 4, 0xFF}, {4005, 6, 0x80}};
  for (auto c : cases) {
    SCOPED_TRACE(c.code);
    int advance = 0, height = 0;
    EXPECT_EQ(DBF_GetGlyphSize(id, c.code, &advance, &height), 1);
    EXPECT_EQ(advance, c.advance);
    EXPECT_EQ(height, 8);
    uint8_t cell[8];
    EXPECT_EQ(DBF_GetGlyph(id, c.code, cell), 8);
    EXPECT_EQ(cell[0], c.first_byte);
  }
  // The cell is prefilled, so the test shows that a missing glyph both gives -1 and zeroes all 8
  // bytes.
  uint8_t cell[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(DBF_GetGlyph(id, 'B', cell), -1);
  EXPECT_EQ(std::vector<uint8_t>(cell, cell + 8), std::vector<uint8_t>(8, 0));
}

// The bucket chain is 60 000 records long; loading must stay under 500 ms, and the records at the
// front, in the middle and at the end must all be found.
TEST_F(Font, OneLongChainLoadsInLinearTime) {
  // 60 000 records in one bucket: appending by walking the chain took seconds
  std::vector<test_glyph> glyphs(60000, test_glyph{7, 1, 2});
  glyphs.front() = {2007, 0, 4};
  glyphs.back() = {4007, 0, 9};  // the last of the chain is still found
  auto start = std::chrono::steady_clock::now();
  int id = open_font(glyphs);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(id, 1);
  EXPECT_LT(took, std::chrono::milliseconds(500));
  int advance = 0, height = 0;
  EXPECT_EQ(DBF_GetGlyphSize(id, 2007, &advance, &height), 1);
  EXPECT_EQ(advance, 4);
  EXPECT_EQ(DBF_GetGlyphSize(id, 7, &advance, &height), 1);
  EXPECT_EQ(advance, 2);
  EXPECT_EQ(DBF_GetGlyphSize(id, 4007, &advance, &height), 1);
  EXPECT_EQ(advance, 9);
}

// A missing code whose bucket is empty reports the 8x8 cell size. A missing code whose bucket
// holds other codes leaves the outputs unchanged. An id that is not open gives -1.
TEST_F(Font, MissingGlyphSizeDependsOnItsBucket) {
  int id = open_font({{5, 0, 3}});
  int advance = -7, height = -7;
  EXPECT_EQ(DBF_GetGlyphSize(id, 6, &advance, &height), -1);  // empty bucket: the cell size
  EXPECT_EQ(advance, 8);
  EXPECT_EQ(height, 8);
  advance = height = -7;
  EXPECT_EQ(DBF_GetGlyphSize(id, 2005, &advance, &height), -1);  // bucket in use: untouched
  EXPECT_EQ(advance, -7);
  EXPECT_EQ(DBF_GetGlyphSize(id + 1, 5, &advance, &height), -1);
}

// After ids 1 to 3, closing 2 lets the next open reuse 2. Once 1 is closed, the next open gets 4,
// not 1. The closed id 1 then answers -1.
TEST_F(Font, IdsFillGapsAfterTheFirstFontButNotBeforeIt) {
  EXPECT_EQ(open_font({}), 1);
  EXPECT_EQ(DBF_OpenDBF(path.c_str()), 2);
  EXPECT_EQ(DBF_OpenDBF(path.c_str()), 3);
  EXPECT_EQ(DBF_CloseDBF(2), 1);
  EXPECT_EQ(DBF_CloseDBF(2), -1);
  EXPECT_EQ(DBF_OpenDBF(path.c_str()), 2);
  EXPECT_EQ(DBF_CloseDBF(1), 1);
  EXPECT_EQ(DBF_OpenDBF(path.c_str()), 4) << "the gap before the first open font is not reused";
  char name[32];
  EXPECT_EQ(DBF_GetFontName(4, name), 6);
  EXPECT_STREQ(name, "Test 8");
  EXPECT_EQ(DBF_GetFontName(1, name), -1);
}

// A 24-wide glyph in a 16-pixel cell is drawn at x 10 to 25 only, yet the pen moves on 24, to x
// 34. 'i' is drawn over its 2-pixel advance, x 34 and 35, even though its bitmap row is all set.
// Only the low 8 bits of colour 0x125 reach the pixel.
TEST_F(Font, WideGlyphIsCutToTheCellButAdvancesFully) {
  open_screen("200x40");
  // 16-pixel cell, two bytes a row, a glyph 24 pixels wide all set
  std::vector<uint8_t> wide(16 * 2, 0xFF);
  test_glyph glyphs[] = {{'W', 0, 24}, {'i', 0, 2}};
  test_font font;
  font.cell = 16;
  font.row_bytes = 2;
  font.glyphs = glyphs;
  font.glyph_count = 2;
  font.bitmaps = wide.data();
  font.bitmap_count = 1;
  ASSERT_TRUE(write_test_font(path.c_str(), font));
  int id = DBF_OpenDBF(path.c_str());
  const uint16_t text[] = {'W', 'i'};
  EXPECT_EQ(DBF_DrawString(id, 10, 5, 0, text, 2, 0x125), 1);
  EXPECT_EQ(pixel(10, 5), 0x25) << "the colour's low 8 bits";
  EXPECT_EQ(pixel(25, 20), 0x25);
  EXPECT_EQ(pixel(26, 5), FB_CLEAR_COLOUR) << "cut at the 16-pixel cell";
  EXPECT_EQ(pixel(33, 5), FB_CLEAR_COLOUR);
  EXPECT_EQ(pixel(34, 5), 0x25) << "the next glyph starts 24 pixels on";
  EXPECT_EQ(pixel(35, 5), 0x25);
  EXPECT_EQ(pixel(36, 5), FB_CLEAR_COLOUR);
}

// A 20-pixel cell with one byte per row has only columns 0 to 7 drawn, down to the last row 19,
// while the advance is still 20.
TEST_F(Font, ColumnsBeyondTheRowBytesAreNotRead) {
  open_screen("200x40");
  // a damaged font: 20-pixel cell but one byte a row; only 8 columns exist in the file
  std::vector<uint8_t> narrow(20, 0xFF);
  test_glyph glyphs[] = {{'M', 0, 20}};
  test_font font;
  font.cell = 20;
  font.row_bytes = 1;
  font.glyphs = glyphs;
  font.glyph_count = 1;
  font.bitmaps = narrow.data();
  font.bitmap_count = 1;
  ASSERT_TRUE(write_test_font(path.c_str(), font));
  int id = DBF_OpenDBF(path.c_str());
  int advance = 0, height = 0;
  EXPECT_EQ(DBF_DrawGlyph(id, 0, 0, 'M', &advance, &height, 5), 1);
  EXPECT_EQ(advance, 20);
  EXPECT_EQ(pixel(7, 19), 5);
  EXPECT_EQ(pixel(8, 0), FB_CLEAR_COLOUR);
}

// Ten 'A's of advance 10 measure 100 pixels. Each case gives the expected offset of the text's
// top-left corner inside a box at 200,50. A box width or height of 0 means that direction is not
// aligned.
TEST_F(Font, AlignmentMovesTheTextInsideItsBox) {
  open_screen("720x100");
  int id = open_font({{'A', 0, 10}});
  std::vector<uint16_t> ten(10, 'A');  // 100 pixels
  int width = 0, height = 0;
  EXPECT_EQ(DBF_MeasureString(id, ten.data(), 10, &width, &height), 1);
  EXPECT_EQ(width, 100);
  struct { int flags; int box_w; int box_h; int left; int top; } cases[] = {
      {0x02, 301, 0, 100, 0},       // centred: (301 - 100) / 2 rounds toward zero
      {0x04, 301, 0, 201, 0},       // right
      {0x06, 301, 0, 100, 0},       // centre wins over right
      {0x01, 301, 0, 0, 0},         // other bits change nothing
      {0x02, 80, 0, 0, 0},          // wider than the box: not moved
      {0x20, 0, 21, 0, 6},          // vertical centre: (21 - 8) / 2
      {0x40, 0, 21, 0, 13},         // bottom
      {0x60, 0, 21, 0, 6},          // centre wins over bottom
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.flags);
    // The area is reset to 0 before each case, so the three probes below compare against 0 instead
    // of leftovers from the previous case.
    fb_fill_rect(0, 0, 720, 100, 0);
    EXPECT_EQ(DBF_DrawStringAligned(id, 200, 50, c.box_w, c.box_h, ten.data(), 10, c.flags, 9), 1);
    // The pixel left of the expected corner must be empty, the corner must be painted, and the
    // pixel above it must be empty.
    EXPECT_EQ(pixel(200 + c.left - 1, 50 + c.top), 0);
    EXPECT_EQ(pixel(200 + c.left, 50 + c.top), 9);
    EXPECT_EQ(pixel(200 + c.left, 50 + c.top - 1), 0);
  }
  // Id 7 was never opened, so the aligned draw must fail with -1.
  EXPECT_EQ(DBF_DrawStringAligned(7, 0, 0, 0, 0, ten.data(), 10, 0, 9), -1);
}

// A box width stops only glyphs that would start at or beyond it. The glyph at 20 is drawn whole,
// to x 29, and the one at 30 is not drawn.
TEST_F(Font, BoxWidthStopsGlyphsThatStartBeyondIt) {
  open_screen("720x100");
  int id = open_font({{'A', 0, 10}});
  std::vector<uint16_t> ten(10, 'A');
  fb_fill_rect(0, 0, 720, 100, 0);
  // glyphs start at 0, 10, ..., 90; with a box of 25 the one at 30 is the first beyond it
  DBF_DrawString(id, 0, 0, 25, ten.data(), 10, 9);
  EXPECT_EQ(pixel(27, 0), 9) << "the glyph at 20 starts inside and may reach out";
  EXPECT_EQ(pixel(30, 0), 0);
}

// The missing '?' draws nothing but advances the 8-pixel cell, so 'A' starts at x 8. The measured
// width is 8 + 3 = 11.
TEST_F(Font, MissingGlyphDrawsNothingAndAdvancesByTheCell) {
  open_screen("720x100");
  int id = open_font({{'A', 1, 3}});
  const uint16_t text[] = {'?', 'A'};
  fb_fill_rect(0, 0, 720, 100, 0);
  DBF_DrawString(id, 0, 0, 0, text, 2, 9);
  EXPECT_EQ(pixel(0, 0), 0);
  EXPECT_EQ(pixel(8, 0), 9);
  int width = 0, height = 0;
  DBF_MeasureString(id, text, 2, &width, &height);
  EXPECT_EQ(width, 11);
}

// Page 17 is refused with -1, and page 16 passes every byte through unchanged and returns the
// count. Each case then converts one byte on one page and compares the result with the expected
// code, where 0 means the table has no character for that byte.
TEST(CodePages, TablesFollowTheirEditions) {
  const uint8_t bytes[] = {0x00, 0x41, 0x80, 0xA0, 0xA1, 0xA2, 0xA4, 0xAF, 0xC1, 0xD0, 0xE0, 0xFD, 0xFF};
  uint16_t out[sizeof bytes];
  EXPECT_EQ(DBF_ConvertString(bytes, out, sizeof bytes, 17), -1);
  EXPECT_EQ(DBF_ConvertString(bytes, out, sizeof bytes, 16), int(sizeof bytes));
  for (size_t i = 0; i < sizeof bytes; ++i) EXPECT_EQ(out[i], bytes[i]);
  struct { int page; uint8_t byte; uint16_t code; } cases[] = {
      {0, 0x41, 0x0041}, {0, 0x00, 0}, {0, 0x85, 0}, {0, 0xFF, 0x00FF}, {0, 0xA0, 0x00A0},
      {1, 0xA1, 0x0104}, {4, 0xC0, 0x0420}, {5, 0xC7, 0x0627}, {5, 0xA1, 0},
      {6, 0xA1, 0x02BD}, {6, 0xA2, 0x02BC}, {6, 0xA4, 0}, {6, 0xA5, 0}, {6, 0xAA, 0}, {6, 0xC1, 0x0391},
      {7, 0xAF, 0x203E}, {7, 0xFD, 0}, {7, 0xFE, 0}, {7, 0xE0, 0x05D0},
      {10, 0xA0, 0}, {10, 0xA1, 0x0E01},
      {11, 0x02, 0x1EB2}, {11, 0x05, 0x1EB4}, {11, 0x06, 0x1EAA}, {11, 0x14, 0x1EF6},
      {11, 0x19, 0x1EF8}, {11, 0x1E, 0x1EF4}, {11, 0x01, 0}, {11, 0x80, 0x1EA0}, {11, 0x7F, 0},
      {12, 0xFF, 0x2019}, {13, 0xA1, 0x1E02}, {14, 0xA4, 0x20AC},
      {15, 0x00, 0x0000}, {15, 0x85, 0x0085}, {15, 0xA4, 0}, {15, 0xA6, 0}, {15, 0xC0, 0},
      {15, 0xC1, 0xE002}, {15, 0xC8, 0xE009}, {15, 0xC9, 0xE00C}, {15, 0xCA, 0xE00A},
      {15, 0xCB, 0xE00B}, {15, 0xCC, 0}, {15, 0xCD, 0xE00D}, {15, 0xCF, 0xE00F},
      {15, 0xD0, 0x2014}, {15, 0xD8, 0}, {15, 0xDB, 0}, {15, 0xE0, 0x2126}, {15, 0xE2, 0x00D0},
      {15, 0xE5, 0}, {15, 0xA1, 0x00A1}, {15, 0xE9, 0x00D8}};
  for (auto c : cases) {
    // Preset to 0xFFFF so that a conversion that writes nothing cannot pass for an expected 0.
    uint16_t code = 0xFFFF;
    DBF_ConvertString(&c.byte, &code, 1, c.page);
    EXPECT_EQ(code, c.code) << "page " << c.page << " byte 0x" << std::hex << int(c.byte);
  }
}

}  // namespace
