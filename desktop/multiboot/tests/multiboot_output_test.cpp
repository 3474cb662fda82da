// The rules that read the tools' lines, and the image name rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "multiboot/image_name.h"
#include "multiboot/multiboot_output.h"

using namespace boxdeck;
using ::testing::ElementsAre;

namespace {

// Feeds each line to one rule, which appends what it finds to the vector it was given, and returns
// that vector.
std::vector<std::string> ListOf(std::initializer_list<const char*> lines)
{
    std::vector<std::string> entries;
    CImageListRule rule(entries);
    for (const char* line : lines)
        rule.Take(line);
    return entries;
}

TEST(ImageListRule, FlashComesFirstAndTheActiveImageCarriesThePrefixOnce)
{
    // "<" names the active image and ">" lists images; FLASH is put first, the active entry gets
    // "(*) " and its own ">" line adds nothing, and other lines are skipped.
    EXPECT_THAT(ListOf({"<FLASH", ">one", ">two"}), ElementsAre("(*) FLASH", "one", "two"));
    EXPECT_THAT(ListOf({"<one", ">one", ">two"}), ElementsAre("FLASH", "(*) one", "two"));
    EXPECT_THAT(ListOf({"# report", "echo line", "<FLASH"}), ElementsAre("(*) FLASH"));
}

TEST(SwapReport, ATabBecomesExactlyEightSpacesWhereverItStands)
{
    EXPECT_EQ(ExpandTabs("a\tb"), "a        b");
    // Not tab stops: after the 7 letters of "abcdefg" two tabs still add 16 spaces, where an
    // 8-column stop would give one for the first.
    EXPECT_EQ(ExpandTabs("abcdefg\t\tx"), "abcdefg                x");
}

TEST(ImageName, OneTableOfNames)
{
    using C = ImageNameCheck;
    // Only the exact "FLASH" is reserved: "flash" and "FLASH_" pass, while any byte outside
    // letters, digits and "_", non-ASCII bytes included, is a bad character.
    const struct {
        const char* name;
        C check;
    } cases[] = {
        {"Image_0", C::Ok},   {"z9", C::Ok},          {"flash", C::Ok},        {"FLASH", C::Flash},
        {"", C::Empty},       {"my-image", C::BadCharacter}, {"a/b", C::BadCharacter}, {"..", C::BadCharacter},
        {"a b", C::BadCharacter}, {"a;reboot", C::BadCharacter}, {"a\nb", C::BadCharacter},
        {"(*) one", C::BadCharacter}, {"caf\xc3\xa9", C::BadCharacter}, {"FLASH_", C::Ok},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckImageName(c.name), c.check) << c.name;
    EXPECT_STREQ(ImageNameMessage(C::Empty), "You must type a receiver name");
    EXPECT_STREQ(ImageNameMessage(C::Flash), "FLASH can not be named");
    // The second argument is the verb put into the FLASH message, as the rename refusals in the
    // flows show.
    EXPECT_STREQ(ImageNameMessage(C::Flash, "renamed"), "FLASH can not be renamed");
    EXPECT_STREQ(ImageNameMessage(C::BadCharacter), "You must Insert '1-9', 'a-z', 'A-Z', '_'");
    EXPECT_TRUE(IsCommandName("FLASH"));
    EXPECT_FALSE(IsCommandName("(*) FLASH"));
    EXPECT_EQ(EntryImageName("(*) one"), "one");
    EXPECT_EQ(EntryImageName("two"), "two");
}

}  // namespace
