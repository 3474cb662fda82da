#pragma once
// The image name rule: the names an operator gives images (add, rename, restore) and the
// only names that ever reach a command line or a receiver path.
//
// A name is not empty, is not "FLASH" (the built-in flash image's fixed name, compared
// exactly) and holds only the letters a-z and A-Z, the digits 0-9 and "_". That leaves no
// room for a slash, "..", a space, a quote, a shell metacharacter or a control byte.
//
// A new name (add, rename, restore) holds at most kMaxImageNameLength characters: the
// receiver's boot menu shows that many of its widest letter ("W") whole beside its
// cursor arrow, and the file names made from it ("mBoot_NAME.backup", the tools'
// ".unpack.NAME") stay far inside the file system's 255. The tool set refuses longer new
// names too; images named longer by other means are still listed and handled.
#include <string>
#include <string_view>

namespace boxdeck {

inline constexpr char kFlashImageName[] = "FLASH";
// The prefix of the active image's firmware list entry.
inline constexpr char kActivePrefix[] = "(*) ";

inline constexpr std::size_t kMaxImageNameLength = 20;

enum class ImageNameCheck { Ok, Empty, Flash, BadCharacter, TooLong };

// The rule for a new name.
ImageNameCheck CheckImageName(std::string_view name);
// The rule for a name that is there already (an installed image): as for a new name,
// without the length limit.
bool IsImageName(std::string_view name);

// The operator's message for a refused name ("You must type a receiver name", ...).
// `flashVerb` ends the "FLASH can not be ..." message: "named" or "renamed".
const char* ImageNameMessage(ImageNameCheck check, std::string_view flashVerb = "named");

// A name a command line may carry: an image name, or "FLASH".
bool IsCommandName(std::string_view name);

// The image a firmware list entry names: the entry without the active prefix.
std::string_view EntryImageName(std::string_view entry);

}  // namespace boxdeck
