/*
 * Applies the image name rule. CheckImageName tests emptiness, then FLASH, then every character,
 * then the length, and the first failing test decides the answer. IsImageName drops the length
 * limit for names already on a receiver, and IsCommandName also admits FLASH. ImageNameMessage
 * turns an answer into the operator's text, and EntryImageName strips the list's active mark.
 */
#include "multiboot/image_name.h"

namespace boxdeck {
namespace {

bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

ImageNameCheck CheckImageName(std::string_view name)
{
    if (name.empty())
        return ImageNameCheck::Empty;
    if (name == kFlashImageName)
        return ImageNameCheck::Flash;
    for (const char c : name)
        if (!IsNameCharacter(c))
            return ImageNameCheck::BadCharacter;
    // The length test comes last, so a 25-character name holding a space reports BadCharacter, not
    // TooLong.
    if (name.size() > kMaxImageNameLength)
        return ImageNameCheck::TooLong;
    return ImageNameCheck::Ok;
}

bool IsImageName(std::string_view name)
{
    const ImageNameCheck check = CheckImageName(name);
    return check == ImageNameCheck::Ok || check == ImageNameCheck::TooLong;
}

static_assert(kMaxImageNameLength == 20, "the message below names the limit");

const char* ImageNameMessage(ImageNameCheck check, std::string_view flashVerb)
{
    switch (check) {
    case ImageNameCheck::Ok: return "";
    case ImageNameCheck::Empty: return "You must type a receiver name";
    case ImageNameCheck::Flash:
        return flashVerb == "renamed" ? "FLASH can not be renamed" : "FLASH can not be named";
    case ImageNameCheck::BadCharacter: return "You must Insert '1-9', 'a-z', 'A-Z', '_'";
    case ImageNameCheck::TooLong: return "The name is too long: at most 20 characters";
    }
    return "";
}

bool IsCommandName(std::string_view name)
{
    return name == kFlashImageName || IsImageName(name);
}

std::string_view EntryImageName(std::string_view entry)
{
    if (entry.starts_with(kActivePrefix))
        entry.remove_prefix(sizeof kActivePrefix - 1);
    return entry;
}

}  // namespace boxdeck
