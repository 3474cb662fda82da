// A menu font file as the receiver's disk may hold it: opened, every glyph of the 8-bit
// code pages looked up and read, a line measured, closed again.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "display/dbf.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::freopen("/dev/null", "w", stdout);   // a file that is no font is told on the console
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::CInputFile file(data, size);
    const int id = DBF_OpenDBF(file.Path().c_str());
    if (id < 0)
        return 0;
    char name[32];
    DBF_GetFontName(id, name);
    DBF_GetCellSize(id);
    std::vector<std::uint8_t> bitmap(256 * 256);   // the largest cell: 255 rows of 255 bytes
    std::vector<std::uint16_t> codes(256);
    std::uint8_t text[256];
    for (int i = 0; i < 256; ++i)
        text[i] = static_cast<std::uint8_t>(i);
    for (int page = 0; page < DBF_PAGES; ++page) {
        DBF_ConvertString(text, codes.data(), 256, page);
        for (const std::uint16_t code : codes) {
            int advance = 0, height = 0;
            DBF_GetGlyphSize(id, code, &advance, &height);
            DBF_GetGlyph(id, code, bitmap.data());
        }
        int width = 0, height = 0;
        DBF_MeasureString(id, codes.data(), 256, &width, &height);
    }
    DBF_CloseDBF(id);
    return 0;
}
