/*
 * Keeps a list of open fonts sorted by id, each holding its header, one mask byte per column and a
 * hash table of glyph records, while the file stays open so every bitmap is read at the moment it
 * is needed. Opening checks the header's name and magic, reads the masks, then the records.
 * Drawing turns each byte-per-row bitmap into rows of 16-bit words for fb_draw_bitmap. String
 * drawing measures first, shifts the start for alignment, then draws and advances glyph by glyph.
 */
#include "display/dbf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/dbf_codepages.h"
#include "display/fb.h"

namespace {

struct glyph_record {
  uint16_t code;
  uint16_t bitmap;
  uint8_t advance;
  uint8_t spare;
};

struct chain_link {
  glyph_record record;
  chain_link* next;
};

// The first record of a bucket sits in the bucket; later ones hang behind it in file
// order, so a lookup meets the earliest record of a code first.
struct bucket {
  bool used;
  glyph_record first;
  chain_link* chain;
  chain_link* last;  // the chain's tail: appending must not walk a long chain
};

struct font {
  int id;
  uint8_t header[DBF_HEADER_SIZE];
  uint8_t cell;       // glyph height, widest drawable glyph, advance of a missing glyph
  uint8_t row_bytes;  // bytes per bitmap row
  int32_t glyphs;
  bucket* table;      // DBF_BUCKETS
  uint8_t* masks;     // one per column
  FILE* file;
  font* next;
};

font* g_fonts = nullptr;  // sorted by id

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

font* find_font(int id) {
  for (font* f = g_fonts; f; f = f->next)
    if (f->id == id) return f;
  return nullptr;
}

// bucket_used tells an empty bucket apart from a miss among other codes; with 2000 buckets, codes
// 65 and 2065 share bucket 65.
const glyph_record* find_glyph(const font& f, uint16_t code, bool* bucket_used = nullptr) {
  const bucket& b = f.table[code % DBF_BUCKETS];
  if (bucket_used) *bucket_used = b.used;
  if (!b.used) return nullptr;
  if (b.first.code == code) return &b.first;
  for (const chain_link* link = b.chain; link; link = link->next)
    if (link->record.code == code) return &link->record;
  return nullptr;
}

// A gap in the ids is reused, but never one before the first open font.
int next_font_id() {
  // Ids 1, 2, 4 give 3; ids 1, 2, 3 give 4; ids 2, 3 give 4.
  if (!g_fonts) return 1;
  font* prev = g_fonts;
  for (font* f = g_fonts->next; f; prev = f, f = f->next)
    if (prev->id + 1 < f->id) return prev->id + 1;
  return prev->id + 1;
}

void insert_sorted(font* f) {
  font** at = &g_fonts;
  while (*at && (*at)->id < f->id) at = &(*at)->next;
  f->next = *at;
  *at = f;
}

// Also takes a half-built font: calloc left its table, masks and file null.
void release(font* f) {
  if (f->table) {
    for (int i = 0; i < DBF_BUCKETS; ++i) {
      for (chain_link* link = f->table[i].chain; link;) {
        chain_link* next = link->next;
        free(link);
        link = next;
      }
    }
    free(f->table);
  }
  free(f->masks);
  if (f->file) fclose(f->file);
  free(f);
}

// Fails only when malloc fails; a repeated code is appended behind the earlier record, which
// therefore wins every lookup.
bool insert_glyph(font* f, const glyph_record& record) {
  bucket& b = f->table[record.code % DBF_BUCKETS];
  if (!b.used) {
    b.used = true;
    b.first = record;
    return true;
  }
  auto* link = static_cast<chain_link*>(malloc(sizeof(chain_link)));
  if (!link) return false;
  link->record = record;
  link->next = nullptr;
  if (b.last)
    b.last->next = link;
  else
    b.chain = link;
  b.last = link;
  return true;
}

bool read_records(font* f) {
  for (int32_t i = 0; i < f->glyphs; ++i) {
    uint8_t raw[DBF_RECORD_SIZE];
    // The table's size is still taken from the header, so bitmap offsets do not move.
    if (fread(raw, 1, sizeof raw, f->file) != sizeof raw) break;  // a short file ends the table
    glyph_record record{be16(raw), be16(raw + 2), raw[4], raw[5]};
    if (!insert_glyph(f, record)) return false;
  }
  return true;
}

long bitmap_offset(const font& f, const glyph_record& g) {
  long bitmap_size = long(f.cell) * f.row_bytes;
  // The layout is the header, cell mask bytes, the record table, then bitmaps of cell * row_bytes
  // bytes; cell 16, row_bytes 2, 100 glyphs and bitmap 3 give 78 + 16 + 600 + 96 = 790.
  return DBF_HEADER_SIZE + long(f.cell) + long(DBF_RECORD_SIZE) * f.glyphs + long(g.bitmap) * bitmap_size;
}

}  // namespace

int DBF_OpenDBF(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    printf("Error :%s: font file open failed.(%s)\n", "DBF_OpenDBF", path);
    return -1;
  }
  uint8_t header[DBF_HEADER_SIZE];
  // A zeroed header fails the name check below.
  if (fread(header, 1, sizeof header, file) != sizeof header) memset(header, 0, sizeof header);
  char name[33];
  memcpy(name, header, 32);
  name[32] = '\0';  // a damaged file need not terminate it
  int32_t magic = int32_t(be32(header + 32));
  if (strcmp(name, DBF_FILE_NAME) != 0 || magic != DBF_MAGIC) {
    printf("font name(%s), magic number(%d)\n", name, magic);
    fclose(file);
    return -1;
  }
  auto* f = static_cast<font*>(calloc(1, sizeof(font)));
  if (!f) {
    fclose(file);
    return -1;
  }
  memcpy(f->header, header, sizeof header);
  f->cell = header[40];
  f->row_bytes = header[41];
  f->glyphs = int32_t(be32(header + 74));
  f->file = file;
  f->table = static_cast<bucket*>(calloc(DBF_BUCKETS, sizeof(bucket)));
  // At least one byte, so a cell of 0 does not count as an allocation failure.
  f->masks = static_cast<uint8_t*>(calloc(f->cell ? f->cell : 1, 1));
  if (!f->table || !f->masks) {
    release(f);
    return -1;
  }
  // Zeroed masks leave every column undrawn.
  if (fread(f->masks, 1, f->cell, file) != f->cell) memset(f->masks, 0, f->cell);
  f->id = next_font_id();
  // The font is listed before its records are read, so the failure path can close it by id.
  insert_sorted(f);
  if (!read_records(f)) {
    DBF_CloseDBF(f->id);
    return -1;
  }
  return f->id;
}

int DBF_CloseDBF(int id) {
  for (font** at = &g_fonts; *at; at = &(*at)->next) {
    if ((*at)->id == id) {
      font* f = *at;
      *at = f->next;
      release(f);
      return 1;
    }
  }
  return -1;
}

int DBF_GetFontName(int id, char* name) {
  font* f = find_font(id);
  if (!f) return -1;
  // The name sits at header byte 42 and is cut to 31 bytes, hence the 32-byte buffer.
  size_t length = strnlen(reinterpret_cast<const char*>(f->header + 42), 31);
  memcpy(name, f->header + 42, length);
  name[length] = '\0';
  return int(length);
}

int DBF_GetCellSize(int id) {
  font* f = find_font(id);
  return f ? f->cell : -1;
}

int DBF_GetGlyph(int id, uint16_t code, uint8_t* buffer) {
  font* f = find_font(id);
  if (!f) return -1;
  size_t size = size_t(f->cell) * f->row_bytes;
  // Cleared even when the glyph is missing, so a caller ignoring the result gets a blank cell.
  memset(buffer, 0, size);
  const glyph_record* g = find_glyph(*f, code);
  if (!g) return -1;
  if (fseek(f->file, bitmap_offset(*f, *g), SEEK_SET) != 0) return -1;
  // May be fewer bytes than the bitmap near the end of the file.
  return int(fread(buffer, 1, size, f->file));
}

int DBF_GetGlyphSize(int id, uint16_t code, int* advance, int* height) {
  font* f = find_font(id);
  if (!f) return -1;
  bool bucket_used = false;
  const glyph_record* g = find_glyph(*f, code, &bucket_used);
  if (!g) {
    // A miss in a used bucket leaves advance and height untouched.
    if (!bucket_used) *advance = *height = f->cell;
    return -1;
  }
  *advance = g->advance;
  *height = f->cell;
  return 1;
}

int DBF_MeasureString(int id, const uint16_t* codes, int count, int* width, int* height) {
  font* f = find_font(id);
  if (!f) return -1;
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    const glyph_record* g = find_glyph(*f, codes[i]);
    // A missing glyph counts one cell wide, as DBF_DrawGlyph advances past it.
    sum += g ? g->advance : f->cell;
  }
  *width = sum;
  *height = f->cell;
  return 1;
}

int DBF_DrawGlyph(int id, int x, int y, uint16_t code, int* advance, int* height, int colour) {
  font* f = find_font(id);
  if (!f) return -1;
  if (DBF_GetGlyphSize(id, code, advance, height) != 1) *advance = *height = f->cell;
  // a glyph wider than the cell is cut to the cell but still advances by its full width;
  // columns beyond the bitmap's row bytes do not exist in the file
  int drawn = *advance < *height ? *advance : *height;
  // Both limits keep c below the cell, so masks[c] stays within its cell bytes; cell 16, advance
  // 20, row_bytes 2 draws 16 columns.
  if (drawn > f->row_bytes * 8) drawn = f->row_bytes * 8;
  // Two bitmap bytes per word: row_bytes 3 gives 2 words, a 32-pixel-wide image.
  const int words = (f->row_bytes + 1) / 2;
  // at most 255 rows of 255 bytes: the work buffers live on the stack for this call only
  uint8_t bitmap[255 * 255];
  uint16_t image[255 * 128];
  // The result is ignored: a missing glyph stays zeroed and draws nothing.
  DBF_GetGlyph(id, code, bitmap);
  memset(image, 0, sizeof(uint16_t) * size_t(words) * f->cell);
  for (int r = 0; r < f->cell; ++r) {
    const uint8_t* row = bitmap + r * f->row_bytes;
    for (int c = 0; c < drawn; ++c)
      if (row[c / 8] & f->masks[c]) image[r * words + c / 16] |= uint16_t(0x8000u >> (c % 16));
  }
  // The whole padded width is checked against the screen, so a glyph near the edge is refused
  // whole; the result is ignored and 1 returned.
  fb_draw_bitmap(x, y, 16 * words, f->cell, image, colour);
  return 1;
}

int DBF_DrawStringAligned(int id, int x, int y, int box_width, int box_height, const uint16_t* codes,
                          int count, int flags, int colour) {
  int width = 0, height = 0;
  if (DBF_MeasureString(id, codes, count, &width, &height) != 1) return -1;
  // Only text narrower than the box moves; centring wins over right alignment; box 100 and width
  // 40 move x by 30.
  if ((flags & DBF_ALIGN_HCENTER) && width < box_width)
    x += (box_width - width) / 2;
  else if ((flags & DBF_ALIGN_RIGHT) && width < box_width)
    x += box_width - width;
  if ((flags & DBF_ALIGN_VCENTER) && height < box_height)
    y += (box_height - height) / 2;
  else if ((flags & DBF_ALIGN_BOTTOM) && height < box_height)
    y += box_height - height;
  // a glyph that starts inside the box may reach beyond it; the next one is not drawn
  int pen = x;
  for (int i = 0; i < count; ++i) {
    // A box width of 0 means no limit.
    if (box_width != 0 && pen - x > box_width) break;
    int advance = 0, glyph_height = 0;
    DBF_DrawGlyph(id, pen, y, codes[i], &advance, &glyph_height, colour & 0xFF);
    pen += advance;
  }
  return 1;
}

int DBF_DrawString(int id, int x, int y, int width_limit, const uint16_t* codes, int count, int colour) {
  // No flags, so the text starts at x, y.
  return DBF_DrawStringAligned(id, x, y, width_limit, 0, codes, count, 0, colour);
}

int DBF_ConvertString(const uint8_t* text, uint16_t* out, int count, int page) {
  if (page < 0 || page >= DBF_PAGES) return -1;
  for (int i = 0; i < count; ++i)
    out[i] = page == DBF_PAGES - 1 ? text[i] : dbf_codepages[page][text[i]];
  return count;
}
