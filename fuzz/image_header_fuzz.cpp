// The header of an update image: decoded, encoded back, checked for its layout and read
// as the desk reads an image the operator picked.
#include <algorithm>
#include <cstdlib>

#include "app/desk_state.h"
#include "app/recording_operator.h"
#include "fuzz_input_file.h"
#include "settings/model_catalogue.h"
#include "update/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    boxdeck::ImageHeaderBytes bytes{};
    std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
    const boxdeck::ImageHeader header = boxdeck::DecodeImageHeader(bytes);
    // a decoded header encodes to bytes that decode to the same header
    const boxdeck::ImageHeader again = boxdeck::DecodeImageHeader(boxdeck::EncodeImageHeader(header));
    if (again.modelText != header.modelText || again.name != header.name || again.dataSize != header.dataSize ||
        again.dataOffset != header.dataOffset)
        std::abort();

    const fuzz::CInputFile file(data, size);
    boxdeck::ImageLayoutFault(file.Path());
    boxdeck::ModelCatalogue catalogue;
    catalogue.declaredCount = 1;
    catalogue.rows.push_back({"DM7000", header.modelText, 3});
    catalogue.file = boxdeck::ModelCatalogue::File::Read;
    boxdeck::CRecordingOperator op;
    boxdeck::DeskState desk;
    boxdeck::ReadImageHeader(file.Path(), catalogue, op, desk);
    return 0;
}
