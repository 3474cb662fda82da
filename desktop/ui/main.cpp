// boxdeck: the desktop window. "--screenshots DIR" writes a picture of each page instead.
#include <cstring>

#include "ui/main_app.h"

int main(int argc, char** argv)
{
    boxdeck::CMainApp app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return boxdeck::WriteScreenshots(QString::fromLocal8Bit(argv[2])) == 0 ? 0 : 1;
    return app.InitInstance();
}
