// "Boxdeck.ini" as it may stand on a disk: read into the settings the window starts with.
#include "fuzz_input_file.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::CInputFile file(data, size);
    boxdeck::Settings settings;
    boxdeck::LoadSettings(settings, file.Path());
    boxdeck::ScramblePassword(settings.password);
    return 0;
}
