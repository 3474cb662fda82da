// ".mboot.cfg" as a receiver's disk may hold it: the selection and the time-out read
// from it, and the name checked before it could reach the boot script.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "menu/bootmenu.h"

namespace {
std::string g_bootPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::freopen("/dev/null", "w", stdout);   // the menu echoes every line it reads
    char folder[] = "/tmp/boxdeck-fuzz-cfg-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_bootPath = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = g_bootPath + "/.mboot.cfg";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    menu_reset_state();
    set_boot_path(g_bootPath.c_str());
    read_cfg();
    if (std::strlen(selected_name) >= sizeof selected_name)
        std::abort();
    image_name_allowed(selected_name);
    return 0;
}
