// boxdeck: the desktop window.
//   --screenshots DIR   writes a picture of each page instead
//   --user-folder       works in the user's own folder for it (the desktop menu starts it so)
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/data_files.h"
#include "ui/main_app.h"

namespace {

constexpr char kUsage[] =
    "Usage: boxdeck [--user-folder]\n"
    "Installs and manages firmware on networked satellite receivers.\n"
    "\n"
    "Boxdeck keeps the receiver's address and root password in \"Boxdeck.ini\" in its\n"
    "working directory. It reads the model catalogue \"model.ini\" and the receiver\n"
    "packages \"INSTALLMBOOT\" and \"flashdump.tar.gz\" from the working directory, or else\n"
    "from the installed data folder.\n"
    "\n"
    "Options:\n"
    "  --user-folder       work in $XDG_CONFIG_HOME/boxdeck (~/.config/boxdeck), made\n"
    "                      owner-only when missing; the desktop menu starts Boxdeck so\n"
    "  --screenshots DIR   write a picture of each page to DIR and end\n"
    "  --help              show this text and end\n"
    "  --version           show the version and end\n";

bool IsOption(int argc, char** argv, const char* option)
{
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (IsOption(argc, argv, "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (IsOption(argc, argv, "--version")) {
        std::printf("boxdeck %s\n", BOXDECK_VERSION);
        return 0;
    }
    if (IsOption(argc, argv, "--user-folder")) {
        std::string why;
        if (boxdeck::EnterUserFolder(boxdeck::UserFolder(), why) != 0) {
            std::fprintf(stderr, "boxdeck: cannot use the user folder: %s\n", why.c_str());
            return 1;
        }
    }
    boxdeck::CMainApp app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return boxdeck::WriteScreenshots(QString::fromLocal8Bit(argv[2])) == 0 ? 0 : 1;
    return app.InitInstance();
}
