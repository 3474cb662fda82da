#pragma once
// The application object: checks the socket layer, then runs the main window modally.
#include <QApplication>
#include <QString>

namespace boxdeck {

class CMainApp : public QApplication {
    Q_OBJECT
public:
    CMainApp(int& argc, char** argv);

    // Runs the main window until it closes; the program's exit status.
    int InitInstance();
};

// Writes a PNG of each page ("window-about.png", ...) into `folder`; 0 when all were written.
int WriteScreenshots(const QString& folder);

}  // namespace boxdeck
