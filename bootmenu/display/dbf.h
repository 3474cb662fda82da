#pragma once
// Bitmap fonts read from "VORN Font File" files: glyph records in memory, bitmaps read
// from the open file at every draw. Font ids are positive; -1 means failure.
#include <cstdint>

constexpr char DBF_FILE_NAME[] = "VORN Font File";
constexpr int32_t DBF_MAGIC = 0x0008C563;
constexpr int DBF_HEADER_SIZE = 78;
constexpr int DBF_RECORD_SIZE = 6;
constexpr int DBF_BUCKETS = 2000;
constexpr int DBF_PAGES = 17;  // 16 tables and page 16, each byte its own code

// alignment flags
constexpr int DBF_ALIGN_HCENTER = 0x02;
constexpr int DBF_ALIGN_RIGHT = 0x04;
constexpr int DBF_ALIGN_VCENTER = 0x20;
constexpr int DBF_ALIGN_BOTTOM = 0x40;

int DBF_OpenDBF(const char* path);
int DBF_CloseDBF(int id);
int DBF_GetFontName(int id, char* name);  // name holds at least 32 bytes
int DBF_GetGlyph(int id, uint16_t code, uint8_t* buffer);
int DBF_GetGlyphSize(int id, uint16_t code, int* advance, int* height);
int DBF_MeasureString(int id, const uint16_t* codes, int count, int* width, int* height);
int DBF_DrawGlyph(int id, int x, int y, uint16_t code, int* advance, int* height, int colour);
int DBF_DrawString(int id, int x, int y, int width_limit, const uint16_t* codes, int count, int colour);
int DBF_DrawStringAligned(int id, int x, int y, int box_width, int box_height, const uint16_t* codes,
                          int count, int flags, int colour);
int DBF_ConvertString(const uint8_t* text, uint16_t* out, int count, int page);

// The open font's cell size (glyph height), or -1; for callers that size buffers.
int DBF_GetCellSize(int id);
