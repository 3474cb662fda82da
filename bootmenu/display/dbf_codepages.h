#pragma once
#include <cstdint>

// The 16 tabled 8-bit code pages; page 16 (each byte its own code) needs no table.
constexpr int DBF_TABLE_PAGES = 16;
extern const uint16_t dbf_codepages[DBF_TABLE_PAGES][256];
