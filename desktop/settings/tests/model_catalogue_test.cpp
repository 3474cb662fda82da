/*
 * Tests the loader for "model.ini" and the lookups over what it loads. A file holds two free
 * lines, then a row count, then rows of three blank-separated tokens: model name, image text and
 * number. LoadModelCatalogue returns the rows read or -1, and leaves the count in declaredCount,
 * or -1 when there is none. FindModelByNumber and FindModelByImageText answer "NOT SUPPORT" when
 * no row matches. CatalogueProblem and CatalogueStartupNotice turn a loaded catalogue into the
 * messages the update and the start of the program show.
 */
#include <gtest/gtest.h>

#include "settings/model_catalogue.h"
#include "settings/tests/test_folder.h"

using namespace boxdeck;
using boxdeck::testing::CTestFolder;
using namespace std::string_literals;

namespace {

// The loader skips these two lines unread, so their text does not matter; the count comes next.
const std::string kHead = "free text one\nfree text two\n";

// Number and text are looked up separately, because a row can match by one and not the other, as a
// row cut short does.
struct Lookup {
    std::int32_t number;
    std::string imageText;
    const char* byNumber;   // what the number gives
    const char* byText;     // what the image text gives
};

// declaredCount is what the count line says, or -1 when it is no number; rowsRead is what
// LoadModelCatalogue returns.
struct CatalogueCase {
    const char* what;
    std::string content;
    std::int32_t declaredCount;
    int rowsRead;
    std::vector<Lookup> lookups;
};

}  // namespace

TEST(ModelCatalogue, RowsAndLookups)
{
    // Tokens are split on any blank, carriage return or line feed, so a row may span lines and two
    // rows may share one. In the short-row case "B b" still counts as the second row and is found
    // by its text, but not by number 0. In the 300-character case the tail of the first line is
    // taken as the second free line, so "free" becomes the count and is no number. NUL and high
    // bytes stay inside a token, so tokens are not C strings.
    const CatalogueCase cases[] = {
        {"two complete rows", kHead + "2\nPRA400 pra400-flash 1\nKV400 kv400-flash 2\n", 2, 2,
         {{1, "pra400-flash", "PRA400", "PRA400"}, {2, "kv400-flash", "KV400", "KV400"},
          {7, "other", "NOT SUPPORT", "NOT SUPPORT"}}},
        {"the earlier of two rows wins", kHead + "3\nA same 5\nB same 5\nC other 6\n", 3, 3,
         {{5, "same", "A", "A"}, {6, "other", "C", "C"}}},
        {"texts compare exactly", kHead + "1\nPRA410 pra410-flash 3\n", 1, 1,
         {{3, "PRA410-flash", "PRA410", "NOT SUPPORT"}, {3, "pra410-flash ", "PRA410", "NOT SUPPORT"},
          {3, "pra410", "PRA410", "NOT SUPPORT"}}},
        {"fewer rows than declared: the missing ones match nothing", kHead + "5\nA a 1\nB b 2\n", 5, 2,
         {{0, "", "NOT SUPPORT", "NOT SUPPORT"}, {2, "b", "B", "B"}}},
        {"more rows than declared: the rest is ignored", kHead + "1\nA a 1\nB b 2\n", 1, 1,
         {{2, "b", "NOT SUPPORT", "NOT SUPPORT"}}},
        {"rows split over lines and blanks, CRLF line ends",
         "head\r\nhead\r\n  2\r\nA\r\n a \t 1 B b\r\n+2\r\n", 2, 2, {{1, "a", "A", "A"}, {2, "b", "B", "B"}}},
        {"signed and zero-led numbers", kHead + "3\nN n -4\nZ z 007\nP p +0\n", 3, 3,
         {{-4, "n", "N", "N"}, {7, "z", "Z", "Z"}, {0, "p", "P", "P"}}},
        {"a last row cut short keeps what it has", kHead + "2\nA a 1\nB b\n", 2, 2,
         {{0, "b", "NOT SUPPORT", "B"}}},
        {"a count that is no number", kHead + "many\nA a 1\n", -1, 0, {{1, "a", "NOT SUPPORT", "NOT SUPPORT"}}},
        {"a negative count", kHead + "-3\nA a 1\n", -3, 0, {{1, "a", "NOT SUPPORT", "NOT SUPPORT"}}},
        {"no count at all", "only one line", -1, 0, {}},
        {"an empty file", "", -1, 0, {}},
        {"a count far beyond the rows is not reserved", kHead + "2000000000\nA a 1\n", 2000000000, 1,
         {{1, "a", "A", "A"}}},
        {"a free line of 254 characters and more spills into the next",
         std::string(300, 'x') + "\nfree\n1\nA a 1\n", -1, 0, {}},
        {"binary garbage", kHead + "2\n\x01\xff\x7f \x80\x00\x02 9\nA a 1\n"s, 2, 2,
         {{9, "\x80\x00\x02"s, "\x01\xff\x7f", "\x01\xff\x7f"}, {1, "a", "A", "A"}}},
    };
    // One folder serves every case; each write replaces the same model.ini.
    CTestFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelCatalogue catalogue;
        EXPECT_EQ(LoadModelCatalogue(catalogue, folder.Write(kModelCatalogueFileName, c.content)), c.rowsRead);
        EXPECT_EQ(catalogue.declaredCount, c.declaredCount);
        for (const auto& l : c.lookups) {
            EXPECT_EQ(FindModelByNumber(catalogue, l.number), l.byNumber) << l.number;
            EXPECT_EQ(FindModelByImageText(catalogue, l.imageText), l.byText) << l.imageText;
        }
    }
}

// Both a missing path and a folder must reset declaredCount to -1 and drop the earlier rows, so a
// failed reload never answers with stale rows.
TEST(ModelCatalogue, AFileThatCannotBeOpenedLeavesNoCatalogue)
{
    CTestFolder folder;
    for (const auto& path : {folder / kModelCatalogueFileName, folder.Path()}) {
        SCOPED_TRACE(path);
        ModelCatalogue catalogue{3, {{"A", "a", 1}}};   // what an earlier load left
        EXPECT_EQ(LoadModelCatalogue(catalogue, path), -1);
        EXPECT_EQ(catalogue.declaredCount, -1);
        EXPECT_EQ(FindModelByNumber(catalogue, 1), "NOT SUPPORT");
        EXPECT_EQ(FindModelByImageText(catalogue, "a"), "NOT SUPPORT");
    }
}

// What the update is told when the catalogue cannot tie receivers to images.
TEST(ModelCatalogue, ProblemSaysMissingOrUnreadable)
{
    // A count of 0 is sound, while a missing count is "unreadable". A default catalogue reads as
    // "missing", so the catalogue itself must record whether a file was there.
    CTestFolder folder;
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {folder / "absent.ini", "model.ini is missing"},
        {folder.Path(), "model.ini is unreadable"},   // there, but no file to read
        {folder.Write("nocount.ini", kHead + "many\nA a 1\n"), "model.ini is unreadable"},
        {folder.Write("good.ini", kHead + "1\nA a 1\n"), ""},
        {folder.Write("empty-rows.ini", kHead + "0\n"), ""},
    };
    for (const auto& [path, problem] : cases) {
        ModelCatalogue catalogue;
        LoadModelCatalogue(catalogue, path);
        EXPECT_EQ(CatalogueProblem(catalogue), problem) << path;
    }
    EXPECT_EQ(CatalogueProblem(ModelCatalogue{}), "model.ini is missing") << "never loaded";
}

// For a folder the notice is empty, whereas CatalogueProblem calls it unreadable, so the same
// cause is not reported twice.
TEST(ModelCatalogue, StartupNoticeForAMissingFileOrOneWithoutACount)
{
    CTestFolder folder;
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {folder / "absent.ini", "model.ini is missing: update images cannot be checked against the receivers"},
        {folder.Write("nocount.ini", kHead + "many\n"),
         "model.ini is unreadable: update images cannot be checked against the receivers"},
        {folder.Path(), ""},   // the loader's own line says why it could not be used
        {folder.Write("good.ini", kHead + "1\nA a 1\n"), ""},
    };
    for (const auto& [path, notice] : cases) {
        ModelCatalogue catalogue;
        LoadModelCatalogue(catalogue, path);
        EXPECT_EQ(CatalogueStartupNotice(catalogue), notice) << path;
    }
}

// BOXDECK_SOURCE_DIR comes from the build, so this reads the model.ini that is packaged, not a
// test copy.
TEST(ModelCatalogue, TheShippedCatalogue)
{
    ModelCatalogue catalogue;
    ASSERT_EQ(LoadModelCatalogue(catalogue, BOXDECK_SOURCE_DIR "/packages/model.ini"), 6);
    EXPECT_EQ(catalogue.declaredCount, 6);
    // PRC410 and PRC420 receivers report numbers of their own but take PRA410/PRA420 images.
    const std::pair<std::int32_t, const char*> byNumber[] = {
        {1, "PRA400"}, {2, "KV400"}, {3, "PRA410"}, {4, "PRA420"}, {5, "PRA410"}, {6, "PRA420"}};
    for (const auto& [number, name] : byNumber)
        EXPECT_EQ(FindModelByNumber(catalogue, number), name) << number;
    // Rows 3 and 5 (and 4 and 6) carry the same name, so if they share an image text the
    // earliest-row rule still gives the right name.
    for (const auto& row : catalogue.rows)
        EXPECT_EQ(FindModelByImageText(catalogue, row.imageModelText), row.modelName);
}
