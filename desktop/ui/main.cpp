// boxdeck: the desktop window.
//   --user-folder       works in the user's own folder for it (the desktop menu starts it so)
//   --screenshots DIR   writes a picture of each page instead
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "settings/data_files.h"
#include "ui/main_app.h"

namespace {

// The text printed for -h and --help; the options it lists are the ones ParseArguments accepts.
constexpr char kUsage[] =
    "Usage: boxdeck [--user-folder] [--screenshots DIR]\n"
    "Installs and manages firmware on networked satellite receivers.\n"
    "\n"
    "Boxdeck keeps the receiver's address and root password in \"Boxdeck.ini\" in its\n"
    "working directory. It reads the model catalogue \"model.ini\" and the receiver\n"
    "packages \"INSTALLMBOOT\" and \"flashdump.tar.gz\" from the working directory, or else\n"
    "from the installed data folder ($BOXDECK_DATADIR first when it is set); the Config\n"
    "page's log says which files it found when the page is first shown.\n"
    "\n"
    "Options:\n"
    "  --user-folder       work in $XDG_CONFIG_HOME/boxdeck (~/.config/boxdeck), made\n"
    "                      owner-only when missing; the desktop menu starts Boxdeck so\n"
    "  --screenshots DIR   write a picture of each page to DIR and end\n"
    "  -h, --help          show this text and end\n"
    "  --version           show the version and end\n";

// The command line as read: the first unusable argument ends the reading, and its message goes
// into `wrong`.
struct WindowArguments {
    bool help = false;
    bool version = false;
    bool userFolder = false;
    std::optional<std::string> screenshots;
    std::string wrong;   // what could not be taken, for the message
};

WindowArguments ParseArguments(int argc, char** argv)
{
    WindowArguments parsed;
    // Reading stops at the first mistake, so "--bogus --help" leaves help false and reports only
    // the unknown option.
    for (int i = 1; i < argc && parsed.wrong.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help")
            parsed.help = true;
        else if (arg == "--version")
            parsed.version = true;
        else if (arg == "--user-folder")
            parsed.userFolder = true;
        else if (arg == "--screenshots" && i + 1 < argc && !parsed.screenshots)
            parsed.screenshots = argv[++i];
        else if (arg == "--screenshots")
            parsed.wrong = parsed.screenshots ? "--screenshots is given twice" : "--screenshots needs a folder";
        else if (arg.starts_with('-'))
            parsed.wrong = "unknown option " + std::string(arg);
        else
            parsed.wrong = "unexpected argument \"" + std::string(arg) + "\"";
    }
    return parsed;
}

}  // namespace

int main(int argc, char** argv)
{
    const WindowArguments args = ParseArguments(argc, argv);
    // A mistake wins over everything else: "--help --bogus" sets help and then `wrong`, and still
    // ends with status 2.
    if (!args.wrong.empty()) {
        std::fprintf(stderr, "boxdeck: %s\nRun boxdeck --help for the options.\n", args.wrong.c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Help is checked first, so "--help --version" prints only the usage text.
    if (args.version) {
        std::printf("boxdeck %s\n", BOXDECK_VERSION);
        return 0;
    }
    if (args.userFolder) {
        std::string why;
        // A nonzero result ends the program with status 1 before any window or application object
        // exists, and `why` carries the reason.
        if (boxdeck::EnterUserFolder(boxdeck::UserFolder(), why) != 0) {
            std::fprintf(stderr, "boxdeck: cannot use the user folder: %s\n", why.c_str());
            return 1;
        }
    }
    // Qt's own options are not taken: only the program's name reaches the application.
    int qtArgc = 1;
    // The application object must exist before any widget, including the screenshot window.
    boxdeck::CMainApp app(qtArgc, argv);
    if (args.screenshots)
        return boxdeck::WriteScreenshots(QString::fromLocal8Bit(args.screenshots->c_str())) == 0 ? 0 : 1;
    return app.InitInstance();
}
