#include "settings/model_catalogue.h"

#include "settings/text_file.h"

#include <algorithm>
#include <limits>

namespace boxdeck {
namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the catalogue text the way the format was defined: whole lines for the two free
// lines, then blank-separated words and decimal numbers.
class CCatalogueScanner {
public:
    explicit CCatalogueScanner(std::string_view text) : m_text(text) {}

    // A free-text line: up to its line feed, or 254 characters of a longer one.
    void SkipLine()
    {
        for (std::size_t taken = 0; !AtEnd() && taken < 254; ++taken)
            if (m_text[m_pos++] == '\n')
                break;
    }

    std::optional<std::string> Word()
    {
        SkipBlanks();
        const std::size_t start = m_pos;
        while (!AtEnd() && !IsBlank(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return std::string(m_text.substr(start, m_pos - start));
    }

    // A decimal number with an optional sign; values beyond 32 bits are held at the limit.
    std::optional<std::int32_t> Number()
    {
        SkipBlanks();
        std::size_t pos = m_pos;
        const bool negative = pos < m_text.size() && m_text[pos] == '-';
        if (pos < m_text.size() && (m_text[pos] == '-' || m_text[pos] == '+'))
            ++pos;
        if (pos == m_text.size() || !IsDigit(m_text[pos]))
            return std::nullopt;
        constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        std::int64_t magnitude = 0;
        for (; pos < m_text.size() && IsDigit(m_text[pos]); ++pos)
            magnitude = std::min(kLimit, magnitude * 10 + (m_text[pos] - '0'));
        m_pos = pos;
        const std::int64_t value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
        return static_cast<std::int32_t>(value);
    }

    // One row: name, image model text, number. The number of fields read (0 to 3).
    int Row(ModelRow& row)
    {
        auto name = Word();
        if (!name)
            return 0;
        row.modelName = std::move(*name);
        auto imageText = Word();
        if (!imageText)
            return 1;
        row.imageModelText = std::move(*imageText);
        row.modelNumber = Number();
        return row.modelNumber ? 3 : 2;
    }

private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(m_text[m_pos]))
            ++m_pos;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

int LoadModelCatalogue(ModelCatalogue& catalogue, const std::filesystem::path& file, std::string* whyNot)
{
    catalogue.declaredCount = -1;
    catalogue.rows.clear();
    const SmallTextFile read = ReadSmallTextFile(file);
    if (whyNot)
        *whyNot = read.whyNot;
    if (read.status != SmallTextFile::Status::Read) {
        catalogue.file = read.status == SmallTextFile::Status::Missing ? ModelCatalogue::File::Missing
                                                                       : ModelCatalogue::File::Unusable;
        return -1;
    }
    catalogue.file = ModelCatalogue::File::Read;
    CCatalogueScanner scanner(read.content);
    scanner.SkipLine();
    scanner.SkipLine();
    if (const auto count = scanner.Number())
        catalogue.declaredCount = *count;
    // Rows are kept as they are read, never reserved by the declared count: a file may
    // declare far more than it holds.
    while (static_cast<std::int64_t>(catalogue.rows.size()) < catalogue.declaredCount) {
        ModelRow row;
        if (scanner.Row(row) == 0)
            break;
        catalogue.rows.push_back(std::move(row));
    }
    return static_cast<int>(catalogue.rows.size());
}

std::string CatalogueProblem(const ModelCatalogue& catalogue)
{
    if (catalogue.file == ModelCatalogue::File::Missing)
        return std::string(kModelCatalogueFileName) + " is missing";
    if (catalogue.declaredCount == -1)
        return std::string(kModelCatalogueFileName) + " is unreadable";
    return {};
}

std::string CatalogueStartupNotice(const ModelCatalogue& catalogue)
{
    if (catalogue.file == ModelCatalogue::File::Unusable)
        return {};
    const std::string problem = CatalogueProblem(catalogue);
    return problem.empty() ? problem : problem + ": update images cannot be checked against the receivers";
}

std::string FindModelByNumber(const ModelCatalogue& catalogue, std::int32_t number)
{
    for (const auto& row : catalogue.rows)
        if (row.modelNumber == number)
            return row.modelName;
    return kNotSupported;
}

std::string FindModelByImageText(const ModelCatalogue& catalogue, std::string_view text)
{
    if (text.empty())   // a row read in full never has an empty text
        return kNotSupported;
    for (const auto& row : catalogue.rows)
        if (row.imageModelText == text)
            return row.modelName;
    return kNotSupported;
}

}  // namespace boxdeck
