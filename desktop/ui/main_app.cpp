#include "ui/main_app.h"

#include <QDir>
#include <QMessageBox>
#include <sys/socket.h>
#include <unistd.h>

#include "backup/backup_flows.h"
#include "settings/data_files.h"
#include "settings/model_catalogue.h"
#include "ui/main_dialog.h"
#include "ui/my_tab_ctrl.h"
#include "ui/scripted_dialogs.h"
#include "ui/window_messages.h"

namespace boxdeck {

namespace {

// The socket layer needs no start-up here; what can fail is getting a socket at all.
bool SocketsAvailable()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

}  // namespace

CMainApp::CMainApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Boxdeck"));
}

int CMainApp::InitInstance()
{
    if (!SocketsAvailable()) {
        QMessageBox::critical(nullptr, applicationName(), QStringLiteral("Windows sockets initialization failed."));
        return 1;
    }
    CMainDialog window;
    // The catalogue and the receiver packages may come from the working directory or from
    // the installed program: the log says which.
    window.AddStartupNotes(DescribeDataFiles({kModelCatalogueFileName, "INSTALLMBOOT", kFlashDumpPackage}));
    window.exec();
    return 0;
}

int WriteScreenshots(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return -1;
    CMainDialog window(std::make_unique<CScriptedDialogs>());
    window.show();
    int failures = 0;
    for (int page = 0; page < kPageCount; ++page) {
        window.PageHost().SelectPage(page);
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("window-%1.png").arg(CMyTabCtrl::TabCaption(page).toLower());
        if (!window.grab().save(QDir(folder).filePath(name)))
            ++failures;
    }
    window.hide();
    return failures == 0 ? 0 : -1;
}

}  // namespace boxdeck
