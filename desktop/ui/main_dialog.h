#pragma once
// The main window: six pages in the page host, the log list, the progress bar and the
// logo. It owns the desk state, presents the operator interface with widgets and turns
// the page host's WM_PAGE_COMMAND messages into flows, one at a time.
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/desk.h"
#include "app/desk_state.h"
#include "app/operator.h"
#include "receiver/ftp_transfer.h"
#include "settings/model_catalogue.h"
#include "settings/settings_file.h"
#include "ui/command_table.h"
#include "ui/qt_dialogs.h"
#include "ui/serial_window.h"
#include "update/serial_update.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace boxdeck {

class CMyTabCtrl;
class CProgressWnd;

inline constexpr int kWindowWidth = 842;
inline constexpr int kWindowHeight = 608;
inline constexpr int kBottomStrip = 30;
inline constexpr int kLogoWidth = 80;

class CMainDialog : public QDialog, public COperator {
    Q_OBJECT
public:
    // Without a provider the window opens real dialogs.
    explicit CMainDialog(std::unique_ptr<IDialogProvider> dialogs = nullptr, QWidget* parent = nullptr);
    ~CMainDialog() override;
    // The one main window while it exists, for the serial library's message sink.
    static CMainDialog* Instance() { return s_instance; }

    // --- operator interface ---------------------------------------------------------
    void PumpPendingMessages() override;
    void MessageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption) override;
    bool AskYesNoDefaultNo(std::string_view text, std::string_view caption) override;
    std::optional<std::string> ChooseOpenFile(std::string_view filter) override;
    std::optional<std::string> ChooseSaveFile(std::string_view filter, std::string_view proposedName) override;
    std::optional<std::string> BrowseFolder(std::string_view title) override;
    void SetBusy(bool busy) override;
    void ExchangeData(bool controlsToFields) override;

    // --- commands ---------------------------------------------------------------------
    // WM_PAGE_COMMAND: a page index 0..5 switches pages, a command id runs its row of the
    // command table. A command that arrives while a flow runs (or the serial transfer keeps
    // the window busy) is refused. Gives 0.
    int OnPageCommand(std::intptr_t wparam, std::intptr_t lparam);
    using Flow = std::function<void(CMainDialog& window, std::intptr_t lparam)>;
    // Runs `flow` for `id` instead of the table's flow (tests; flows bound at run time).
    void BindCommand(int id, Flow flow);

    bool IsBusy() const { return m_busy; }
    bool IsFlowRunning() const { return m_flowRunning; }
    DeskState& Desk() { return m_desk; }
    Settings& LoginSettings() { return m_settings; }
    const ModelCatalogue& Catalogue() const { return m_catalogue; }
    // What the flows work with: these fields, this window as operator, the catalogue,
    // the one FTP connection and the reachability probe.
    CDesk& FlowDesk() { return m_flowDesk; }
    // `name` in the working directory, where "Boxdeck.ini" and "model.ini" live; empty
    // when the working directory cannot be told.
    static std::filesystem::path WorkingFile(const char* name);
    CMyTabCtrl& PageHost() { return *m_pageHost; }
    CProgressWnd& Progress() { return *m_progress; }
    QListWidget& LogList() { return *m_logList; }
    QListWidget& FirmwareList() { return *m_firmwareList; }
    QPushButton& ResetButton() { return *m_resetButton; }
    QComboBox& SwapChoice(int index) { return *m_swapChoices[index]; }
    // Shared with the serial transfer library; the window only ever clears it.
    volatile int& TransferFlag() { return m_transferFlag; }
    // The serial transfer library and its flag, for the serial flows.
    CSerialDesk& SerialDesk() { return m_serialDesk; }
    // The library's port set-up dialog (see IDialogProvider::ChooseSerialPort).
    bool ChooseSerialPort(const QStringList& ports, const QList<quint32>& rates, QString& device, quint32& baud);

    // "It`s the Zone to your world - ZENTRO :: connect to the a.b.c.d"
    void SetCaptionAddress(const Ipv4Octets& address);

    // Lines about the files the window started with (which catalogue, which packages):
    // logged now, and again when the Config page is first shown, since the About page
    // hides the log and every page switch empties it.
    void AddStartupNotes(const std::vector<std::string>& lines);

    // The serial transfer library's reports (messages 1025 and 1026); safe from any thread.
    void PostTransferStatus(const std::string& text, int kind);
    void PostTransferEnd(std::intptr_t wparam);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    void OnLogAppended(const std::string& line, bool selected) override;
    void OnLogCleared() override;
    void OnProgressChanged(int position) override;

private:
    void Initialise();
    void LoadStartupFiles();
    void CreateWindowControls();
    void ShowControlsForPage(int page);
    void OnPageSelected(int page);
    void RunCommand(const CommandBinding& binding, std::intptr_t lparam);
    void ReadControls();
    void WriteControls();
    void AskToCloseAfterFlow();
    QWidget* DialogParent();

    static inline CMainDialog* s_instance = nullptr;
    std::unique_ptr<IDialogProvider> m_dialogs;
    DeskState m_desk;
    Settings m_settings;
    ModelCatalogue m_catalogue;
    CFtpTransfer m_ftp;
    CDesk m_flowDesk;
    CMyTabCtrl* m_pageHost = nullptr;
    QListWidget* m_logList = nullptr;
    QListWidget* m_firmwareList = nullptr;
    QPushButton* m_resetButton = nullptr;
    std::array<QComboBox*, 3> m_swapChoices{};
    CProgressWnd* m_progress = nullptr;
    QLabel* m_logo = nullptr;
    std::map<int, Flow> m_boundFlows;
    std::vector<std::string> m_startupNotes;
    bool m_startupNotesShown = false;
    bool m_busy = false;
    bool m_flowRunning = false;
    // A close request that came while a flow ran: being asked about, or granted for its end.
    enum class CloseRequest { None, Asking, AfterFlow } m_closeRequest = CloseRequest::None;
    volatile int m_transferFlag = 0;
    // The library reports through the host, so the host outlives it.
    CWindowSerialHost m_serialHost{*this};
    manager::CZentroManager m_serialLibrary;
    CSerialDesk m_serialDesk{m_serialLibrary, m_transferFlag};
};

}  // namespace boxdeck
