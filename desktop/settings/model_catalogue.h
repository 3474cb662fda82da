#pragma once
// "model.ini": ties the model number a receiver reports and the model text an update
// image carries to one model name. Two free-text lines, the row count, then rows of
// "<model name> <image model text> <model number>" separated by blanks or line breaks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxdeck {

inline constexpr char kModelCatalogueFileName[] = "model.ini";
// The model name of everything the catalogue does not know.
inline constexpr char kNotSupported[] = "NOT SUPPORT";

struct ModelRow {
    std::string modelName;
    std::string imageModelText;               // empty when the row ended before it
    std::optional<std::int32_t> modelNumber;  // none when the row ended before it
};

struct ModelCatalogue {
    std::int32_t declaredCount = -1;   // the count the file states; -1 when it could not be read
    std::vector<ModelRow> rows;        // the rows read, at most declaredCount; declared rows the
                                       // file lacks are not kept and match nothing
    // What became of the file: not there, there but not usable (the loader says why), read.
    enum class File { Missing, Unusable, Read } file = File::Missing;
};

// Loads `file` into `catalogue`. The number of rows read, or -1 when the file could not
// be read (missing, no regular file, unreadable, far too large: see settings/text_file.h;
// *whyNot then says why, and stays empty for a missing file). A file whose count is not a
// number keeps the declared count at -1.
int LoadModelCatalogue(ModelCatalogue& catalogue, const std::filesystem::path& file, std::string* whyNot = nullptr);

// Why the catalogue cannot tie receivers to images: "model.ini is missing", "model.ini is
// unreadable" (there, but not opened or without a row count); empty when it can.
std::string CatalogueProblem(const ModelCatalogue& catalogue);
// The line the log starts with when the catalogue is missing or holds no row count; empty
// otherwise (a file that could not be used at all is told by the loader with its reason).
std::string CatalogueStartupNotice(const ModelCatalogue& catalogue);

// The model name of the first row with this model number, or "NOT SUPPORT".
std::string FindModelByNumber(const ModelCatalogue& catalogue, std::int32_t number);

// The model name of the first row whose image model text is exactly `text`, or
// "NOT SUPPORT" (also when the catalogue could not be loaded).
std::string FindModelByImageText(const ModelCatalogue& catalogue, std::string_view text);

}  // namespace boxdeck
