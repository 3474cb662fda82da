// "model.ini" as it may stand on a disk: loaded, then asked what the desk asks of it.
#include <string>

#include "fuzz_input_file.h"
#include "settings/model_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::CInputFile file(data, size);
    boxdeck::ModelCatalogue catalogue;
    std::string why;
    boxdeck::LoadModelCatalogue(catalogue, file.Path(), &why);
    boxdeck::CatalogueProblem(catalogue);
    boxdeck::CatalogueStartupNotice(catalogue);
    for (const std::int32_t number : {0, 1, 3, 12, -1})
        boxdeck::FindModelByNumber(catalogue, number);
    for (const boxdeck::ModelRow& row : catalogue.rows)
        boxdeck::FindModelByImageText(catalogue, row.imageModelText);
    boxdeck::FindModelByImageText(catalogue, "");
    return 0;
}
