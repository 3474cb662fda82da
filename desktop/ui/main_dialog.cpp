/*
 * The main window: it loads the settings and model catalogue, builds the page host with the
 * window-level log, firmware list, reset button and swap choices over it, and runs the operator's
 * commands as flows. Page commands and transfer reports arrive as posted custom events in event();
 * OnPageCommand either switches the page or runs one flow through RunCommand. Before a flow,
 * ReadControls copies every control into the shared DeskState; ExchangeData(false) writes the desk
 * back into the controls. While a flow runs, a CFlowGuard keeps m_flowRunning set, and closing the
 * window is deferred through m_closeRequest. Every operator dialog goes through m_dialogs, which
 * is either the Qt dialogs or a provider passed in.
 */
#include "ui/main_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "receiver/probe.h"
#include "ui/ip_address_edit.h"
#include "ui/my_tab_ctrl.h"
#include "ui/progress_wnd.h"
#include "ui/transparent_static.h"
#include "ui/window_messages.h"

// Qt resources of a static library must be registered by name, outside any namespace.
static void RegisterResources()
{
    Q_INIT_RESOURCE(boxdeck);
}

namespace boxdeck {

namespace {

// The one command after which OnPageCommand leaves the window busy.
constexpr int kSerialUpdateCommand = 1003;
// Page indices as CMyTabCtrl numbers them; page 0 shows no log.
constexpr int kConfigPage = 1;
constexpr int kUpdatePage = 2;
constexpr int kMultiPage = 3;

// The Multi page buttons whose enabled state the flows switch.
constexpr std::pair<int, bool DeskState::MultiButtons::*> kMultiButtons[] = {
    {1014, &DeskState::MultiButtons::install},        {1015, &DeskState::MultiButtons::remove},
    {1016, &DeskState::MultiButtons::addFirmware},    {1017, &DeskState::MultiButtons::backupFirmware},
    {1018, &DeskState::MultiButtons::restoreFirmware}, {1019, &DeskState::MultiButtons::removeFirmware},
    {1020, &DeskState::MultiButtons::selectFirmware}, {1021, &DeskState::MultiButtons::reboot},
    {1022, &DeskState::MultiButtons::renameFirmware}, {1023, &DeskState::MultiButtons::mmcFormat},
    {1024, &DeskState::MultiButtons::makeSwap},       {1025, &DeskState::MultiButtons::removeSwap},
};

// Index 0, "None", is each swap choice's starting entry; the combo index is what
// DeskState::swapSizeChoice keeps.
const char* const kSwapSizes[] = {"None", "8 MB", "10 MB", "16 MB", "32 MB", "64 MB", "128 MB"};

QString ToQString(std::string_view text)
{
    // The size is passed along, so the view does not need a terminating zero.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::string> ToStdString(const std::optional<QString>& text)
{
    // A cancelled dialog stays nullopt instead of becoming an empty string.
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

// Clears a flag when a flow ends, however it ends.
class CFlowGuard {
public:
    // Sets the flag at once, and the destructor clears it on every way out of the scope, an
    // exception included; it is not copyable, so only one guard clears it.
    explicit CFlowGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CFlowGuard() { m_flag = false; }
    CFlowGuard(const CFlowGuard&) = delete;
    CFlowGuard& operator=(const CFlowGuard&) = delete;

private:
    // Held by reference, so the flag must outlive the guard.
    bool& m_flag;
};

}  // namespace

// A null provider falls back to the Qt dialogs; the screenshot writer passes a scripted one
// instead.
CMainDialog::CMainDialog(std::unique_ptr<IDialogProvider> dialogs, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<CQtDialogs>()),
      m_ftp(*this, m_desk),
      m_flowDesk{m_desk, *this, m_catalogue, m_ftp,
                 [](std::string_view address, std::string& text, IMessagePump& pump) {
                     // The probe is given to the flows as a callable instead of being called
                     // directly.
                     return ProbeReceiver(address, text, pump);
                 }}
{
    RegisterResources();
    // The most recently built window becomes the registered instance.
    s_instance = this;
    setWindowTitle(QStringLiteral("Boxdeck"));
    setModal(true);
    Initialise();
}

CMainDialog::~CMainDialog()
{
    // Run while the members still exist, so the closing flow can use them.
    if (kWindowClosingFlow)
        kWindowClosingFlow(*this, 0);
    // Cleared only while this window is still the registered one, so a later window's registration
    // stays.
    if (s_instance == this)
        s_instance = nullptr;
}

// --- start-up ------------------------------------------------------------------------

void CMainDialog::Initialise()
{
    const QIcon icon(QStringLiteral(":/boxdeck/128.png"));
    setWindowIcon(icon);
    move(0, 0);
    setFixedSize(kWindowWidth, kWindowHeight);

    // The window controls are made before the pages are built, and the page host is lowered
    // afterwards, so these controls stay above it.
    m_pageHost = new CMyTabCtrl(this);
    m_pageHost->SetCommandTarget(this);
    CreateWindowControls();

    // This must come before the address and password are put into the Config page.
    LoadStartupFiles();

    m_pageHost->setGeometry(0, 0, kWindowWidth, kWindowHeight - kBottomStrip);
    m_pageHost->BuildPages();
    m_pageHost->lower();
    const PageControls& controls = m_pageHost->Controls();
    // These areas exist only once BuildPages has run, so the pages are built before any of this
    // layout.
    m_logList->setGeometry(controls.logArea);
    m_firmwareList->setGeometry(controls.firmwareListArea);
    m_resetButton->setGeometry(controls.resetButtonArea);
    for (int i = 0; i < 3; ++i)
        m_swapChoices[i]->setGeometry(controls.swapChoiceAreas[i]);

    controls.configAddress->SetOctets(m_desk.receiverAddress);
    controls.password->setText(QString::fromStdString(m_desk.password));
    // The caption shows the saved address from the start.
    SetCaptionAddress(m_desk.receiverAddress);

    // The serial transfer library reports to this window; the Port and Baud Rate boxes
    // show its settings.
    StartSerialDesk(m_flowDesk, m_serialDesk, m_serialHost);

    m_progress = new CProgressWnd(this);
    // Positions given to OnProgressChanged are out of 100.
    m_progress->SetRange(100);
    // The bottom strip: the progress bar fills it except the last kLogoWidth pixels, which hold
    // the logo.
    m_progress->setGeometry(0, kWindowHeight - kBottomStrip, kWindowWidth - kLogoWidth, kBottomStrip);
    m_logo = new QLabel(this);
    m_logo->setPixmap(QPixmap(QStringLiteral(":/boxdeck/129.png")));
    m_logo->setGeometry(kWindowWidth - kLogoWidth, kWindowHeight - kBottomStrip, kLogoWidth, kBottomStrip);

    ShowControlsForPage(0);
    // Applies the starting busy value to the page host and the cursor.
    SetBusy(m_busy);
}

// Gives an empty path when the working directory cannot be read; otherwise the name joined onto
// it.
std::filesystem::path CMainDialog::WorkingFile(const char* name)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : folder / name;
}

void CMainDialog::LoadStartupFiles()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // When the working directory cannot be read, no file is loaded, but m_settings is still copied
    // into the desk below.
    if (!error) {
        std::string notes;
        // Each problem note becomes one line of a single message.
        for (const std::string& note : boxdeck::LoadStartupFiles(m_settings, m_catalogue, folder))
            notes += (notes.empty() ? "" : "\n") + note;
        // Told once the window is up: a file that exists but could not be used.
        if (!notes.empty())
            QTimer::singleShot(0, this, [this, notes] { MessageBox(notes, "Error", MessageIcon::Error); });
    }
    m_desk.receiverAddress = m_settings.address;
    m_desk.password = m_settings.password;
    // The catalogue notice is logged now and kept for the Config page.
    if (const std::string notice = CatalogueStartupNotice(m_catalogue); !notice.empty())
        AddStartupNotes({notice});
}

// The lines are kept as well as logged because every page switch clears the log; OnPageSelected
// shows them again on the first visit to the Config page.
void CMainDialog::AddStartupNotes(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        m_startupNotes.push_back(line);
        AppendLog(line);
    }
}

void CMainDialog::CreateWindowControls()
{
    m_logList = new QListWidget(this);
    m_logList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab never stops on the log.
    m_logList->setFocusPolicy(Qt::NoFocus);

    m_firmwareList = new QListWidget(this);
    connect(m_firmwareList, &QListWidget::currentRowChanged, this, [this] {
        // Ignored while a flow runs, so a flow that changes the list does not start the selection
        // flow inside itself.
        if (kFirmwareSelectionFlow && !m_flowRunning)
            kFirmwareSelectionFlow(*this, 0);
    });

    m_resetButton = new QPushButton(QStringLiteral("RESET"), this);
    // Otherwise the dialog could make it the default button, and Enter would press it.
    m_resetButton->setAutoDefault(false);
    // Enabled later from DeskState::resetEnabled by WriteControls.
    m_resetButton->setEnabled(false);
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        if (kResetButtonFlow)
            kResetButtonFlow(*this, 0);
    });

    for (auto& choice : m_swapChoices) {
        choice = new QComboBox(this);
        for (const char* size : kSwapSizes)
            choice->addItem(QString::fromLatin1(size));
        choice->setCurrentIndex(0);
        choice->setEnabled(false);
        choice->hide();
    }
}

void CMainDialog::SetCaptionAddress(const Ipv4Octets& address)
{
    // Kept in the desk so that RunCommand can apply it again after each flow.
    m_desk.windowCaption = MainWindowCaption(address);
    setWindowTitle(QString::fromStdString(m_desk.windowCaption));
}

// --- pages and commands ---------------------------------------------------------------

void CMainDialog::ShowControlsForPage(int page)
{
    // For example, the Update page shows the log and the reset button but no firmware list or swap
    // choices.
    m_logList->setVisible(page != 0);
    m_firmwareList->setVisible(page == kMultiPage);
    m_resetButton->setVisible(page == kUpdatePage);
    for (QComboBox* choice : m_swapChoices)
        choice->setVisible(page == kMultiPage);
}

void CMainDialog::OnPageSelected(int page)
{
    // Takes the address as it stands in the Config box, whether or not it has been saved.
    SetCaptionAddress(m_pageHost->Controls().configAddress->Octets());
    ClearLog();
    ShowControlsForPage(page);
    // The startup notes are shown only on the first visit to the Config page.
    if (page == kConfigPage && !m_startupNotesShown) {
        m_startupNotesShown = true;
        for (const std::string& line : m_startupNotes)
            AppendLog(line);
    }
}

int CMainDialog::OnPageCommand(std::intptr_t wparam, std::intptr_t lparam)
{
    // Values from 0 up to kPageCount select a page; anything else is a command id.
    if (wparam >= 0 && wparam < kPageCount) {
        OnPageSelected(static_cast<int>(wparam));
        return 0;
    }
    // One flow at a time: the second would run inside the first one's pumping.
    if (m_flowRunning || m_busy)
        return 0;
    const int id = static_cast<int>(wparam);
    // An unknown id runs nothing, but the busy state is still cleared below.
    if (const CommandBinding* binding = FindCommand(id))
        RunCommand(*binding, lparam);
    // The serial update leaves the window busy until the library reports the end.
    if (id != kSerialUpdateCommand)
        SetBusy(false);
    // The operator said yes to closing while the flow ran, and that flow has now ended.
    if (m_closeRequest == CloseRequest::AfterFlow) {
        // Closed from the event loop, once the flow's call has returned.
        m_closeRequest = CloseRequest::None;
        // Queued, so the close runs from the event loop and not inside the command's call.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    return 0;
}

void CMainDialog::RunCommand(const CommandBinding& binding, std::intptr_t lparam)
{
    const CFlowGuard running(m_flowRunning);
    // The flow starts from what the controls show now.
    ExchangeData(true);
    // The window is made busy before the binding's `before` step runs.
    if (binding.busy)
        SetBusy(true);
    if (binding.before)
        binding.before(*this, lparam);
    // A flow given by BindCommand takes the place of the binding's own flow.
    if (const auto bound = m_boundFlows.find(binding.id); bound != m_boundFlows.end())
        bound->second(*this, lparam);
    else if (binding.flow)
        binding.flow(*this, lparam);
    else
        AppendLog(std::string(binding.name) + " is not available yet.");
    // Flows that change the caption (saving the login data) leave it in the desk.
    if (!m_desk.windowCaption.empty())
        setWindowTitle(QString::fromStdString(m_desk.windowCaption));
}

// A second binding for the same id replaces the first.
void CMainDialog::BindCommand(int id, Flow flow)
{
    m_boundFlows[id] = std::move(flow);
}

bool CMainDialog::event(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case WM_PAGE_COMMAND: {
        // Both message kinds are posted as CWindowMessage by PostWindowMessage, so the cast
        // matches what was sent.
        const auto* message = static_cast<CWindowMessage*>(event);
        OnPageCommand(message->wparam, message->lparam);
        return true;
    }
    case WM_TRANSFER_STATUS: {
        const auto* message = static_cast<CWindowMessage*>(event);
        TransferStatus(message->text.toStdString(), static_cast<int>(message->lparam));
        return true;
    }
    case WM_TRANSFER_END:
        TransferEnd(static_cast<CWindowMessage*>(event)->wparam, m_transferFlag);
        return true;
    default:
        return QDialog::event(event);
    }
}

void CMainDialog::PostTransferStatus(const std::string& text, int kind)
{
    // Posted, not handled at once: event() takes it when the event loop next runs, which can be
    // inside a flow's pumping.
    PostWindowMessage(this, WM_TRANSFER_STATUS, 0, kind, QString::fromStdString(text));
}

void CMainDialog::PostTransferEnd(std::intptr_t wparam)
{
    // Posted in the same way; event() hands it to TransferEnd together with m_transferFlag.
    PostWindowMessage(this, WM_TRANSFER_END, wparam, 0);
}

void CMainDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape neither close the window nor press a button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CMainDialog::closeEvent(QCloseEvent* event)
{
    // A flow still works with the window's fields and connections: close after it ends.
    if (m_flowRunning) {
        // The close is refused for now, and the operator is asked whether to close when the flow
        // ends.
        event->ignore();
        AskToCloseAfterFlow();
        return;
    }
    QDialog::closeEvent(event);
}

void CMainDialog::AskToCloseAfterFlow()
{
    // Asked already (the box is open, or the answer was yes): nothing more to do.
    if (m_closeRequest != CloseRequest::None)
        return;
    // Asking is set while the box is open, so a second close attempt made during the box's own
    // event loop returns early.
    m_closeRequest = CloseRequest::Asking;
    const bool yes = AskYesNo("A flow is running. Close when it has finished?", "Info");
    m_closeRequest = yes ? CloseRequest::AfterFlow : CloseRequest::None;
    // If the flow ended while the box was open, OnPageCommand saw Asking and did not close, so the
    // close is queued here instead.
    if (yes && !m_flowRunning) {
        m_closeRequest = CloseRequest::None;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void CMainDialog::reject()
{
    // While a flow runs, a reject that does not come from Escape leaves the window open too.
    if (!m_flowRunning)
        QDialog::reject();
}

// --- operator interface ---------------------------------------------------------------

QWidget* CMainDialog::DialogParent()
{
    // A window that is not shown yet gives no parent, so its dialogs stand alone.
    return isVisible() ? this : nullptr;
}

void CMainDialog::PumpPendingMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CMainDialog::MessageBox(std::string_view text, std::string_view caption, MessageIcon icon)
{
    m_dialogs->MessageBox(DialogParent(), ToQString(text), ToQString(caption), icon);
}

bool CMainDialog::AskYesNo(std::string_view text, std::string_view caption)
{
    return m_dialogs->AskYesNo(DialogParent(), ToQString(text), ToQString(caption));
}

bool CMainDialog::AskYesNoDefaultNo(std::string_view text, std::string_view caption)
{
    return m_dialogs->AskYesNoDefaultNo(DialogParent(), ToQString(text), ToQString(caption));
}

std::optional<std::string> CMainDialog::ChooseOpenFile(std::string_view filter)
{
    return ToStdString(m_dialogs->ChooseOpenFile(DialogParent(), filter));
}

std::optional<std::string> CMainDialog::ChooseSaveFile(std::string_view filter, std::string_view proposedName)
{
    return ToStdString(m_dialogs->ChooseSaveFile(DialogParent(), filter, ToQString(proposedName)));
}

std::optional<std::string> CMainDialog::BrowseFolder(std::string_view title)
{
    return ToStdString(m_dialogs->BrowseFolder(DialogParent(), ToQString(title)));
}

bool CMainDialog::ChooseSerialPort(const QStringList& ports, const QList<quint32>& rates, QString& device,
                                   quint32& baud)
{
    return m_dialogs->ChooseSerialPort(DialogParent(), ports, rates, device, baud);
}

void CMainDialog::SetBusy(bool busy)
{
    m_busy = busy;
    // Only the page host is disabled; the log, firmware list, reset button and swap choices keep
    // their own state.
    m_pageHost->setEnabled(!busy);
    setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
}

void CMainDialog::ExchangeData(bool controlsToFields)
{
    if (controlsToFields)
        ReadControls();
    else
        WriteControls();
}

void CMainDialog::ReadControls()
{
    const PageControls& c = m_pageHost->Controls();
    DeskState& d = m_desk;
    d.receiverAddress = c.configAddress->Octets();
    d.password = c.password->text().toStdString();
    d.backupBeforeWipe = c.backupBeforeWipe->isChecked();
    d.newPassword = c.newPassword->text().toStdString();
    d.confirmPassword = c.confirmPassword->text().toStdString();
    d.multiUpdate = m_pageHost->MultiUpdateValue();
    // Group values are cast straight into the desk's enums, so the numbering of each group must
    // match its enum.
    d.updateOption = static_cast<UpdateOption>(m_pageHost->GroupValue(1006));
    d.multiStartAddress = c.multiStartAddress->Octets();
    d.location = static_cast<StorageLocation>(m_pageHost->GroupValue(1010));
    d.backupOption = static_cast<FlashBackupOption>(m_pageHost->GroupValue(1028));
    d.restoreOption = static_cast<FlashRestoreOption>(m_pageHost->GroupValue(1032));
    d.multibootStatus = c.multibootStatus->Text().toStdString();
    d.multibootStatus2 = c.multibootStatus2->Text().toStdString();
    d.selectionCaption = c.selectionCaption->Text().toStdString();
    d.receiverNameForAdd = c.receiverName->text().toStdString();
    d.backupFileName = c.backupFile->text().toStdString();
    d.restoreName = c.restoreName->text().toStdString();
    d.renameName = c.renameName->text().toStdString();
    // The list is rebuilt from the rows every time, and a missing selection becomes an empty
    // string.
    d.firmwareList.clear();
    for (int row = 0; row < m_firmwareList->count(); ++row)
        d.firmwareList.push_back(m_firmwareList->item(row)->text().toStdString());
    const QListWidgetItem* selected = m_firmwareList->currentItem();
    d.selectedFirmware = selected ? selected->text().toStdString() : std::string();
    for (int i = 0; i < 3; ++i) {
        d.swapSizeChoice[i] = m_swapChoices[i]->currentIndex();
        d.multiButtons.swapChoiceEnabled[i] = m_swapChoices[i]->isEnabled();
    }
    // Enabled as the flows left them, whether or not the page host is disabled just now.
    for (const auto& [id, flag] : kMultiButtons)
        d.multiButtons.*flag = m_pageHost->CommandButton(id)->isEnabledTo(m_pageHost);
}

void CMainDialog::WriteControls()
{
    const PageControls& c = m_pageHost->Controls();
    const DeskState& d = m_desk;
    c.configAddress->SetOctets(d.receiverAddress);
    c.password->setText(QString::fromStdString(d.password));
    c.backupBeforeWipe->setChecked(d.backupBeforeWipe);
    c.newPassword->setText(QString::fromStdString(d.newPassword));
    c.confirmPassword->setText(QString::fromStdString(d.confirmPassword));
    m_pageHost->SetMultiUpdateValue(d.multiUpdate);
    m_pageHost->SetGroupValue(1006, static_cast<int>(d.updateOption));
    c.multiStartAddress->SetOctets(d.multiStartAddress);
    m_pageHost->SetGroupValue(1010, static_cast<int>(d.location));
    m_pageHost->SetGroupValue(1028, static_cast<int>(d.backupOption));
    m_pageHost->SetGroupValue(1032, static_cast<int>(d.restoreOption));
    c.multibootStatus->SetText(QString::fromStdString(d.multibootStatus));
    c.multibootStatus2->SetText(QString::fromStdString(d.multibootStatus2));
    c.selectionCaption->SetText(QString::fromStdString(d.selectionCaption));
    c.receiverName->setText(QString::fromStdString(d.receiverNameForAdd));
    // A long path shows its start, where the folder is told; the whole path is the tip.
    c.backupFile->setText(QString::fromStdString(d.backupFileName));
    c.backupFile->setCursorPosition(0);
    c.backupFile->setToolTip(c.backupFile->text());
    c.restoreName->setText(QString::fromStdString(d.restoreName));
    c.renameName->setText(QString::fromStdString(d.renameName));

    QStringList entries;
    for (const std::string& entry : d.firmwareList)
        entries << QString::fromStdString(entry);
    QStringList shown;
    for (int row = 0; row < m_firmwareList->count(); ++row)
        shown << m_firmwareList->item(row)->text();
    // Signals are blocked so that rebuilding the list and setting its current item do not start
    // the selection flow.
    const QSignalBlocker quiet(m_firmwareList);
    // The rows are replaced only when the desk's list differs from the one shown.
    if (entries != shown) {
        m_firmwareList->clear();
        m_firmwareList->addItems(entries);
    }
    const QList<QListWidgetItem*> matches =
        m_firmwareList->findItems(QString::fromStdString(d.selectedFirmware), Qt::MatchExactly);
    // An empty or unknown name leaves no row selected; when names repeat, the first match is
    // chosen.
    m_firmwareList->setCurrentItem(d.selectedFirmware.empty() || matches.isEmpty() ? nullptr : matches.first());

    for (int i = 0; i < 3; ++i) {
        m_swapChoices[i]->setCurrentIndex(d.swapSizeChoice[i]);
        m_swapChoices[i]->setEnabled(d.multiButtons.swapChoiceEnabled[i]);
    }
    // These buttons are set one by one, so enabling or disabling the page host as a whole does not
    // undo them.
    for (const auto& [id, flag] : kMultiButtons)
        m_pageHost->CommandButton(id)->setEnabled(d.multiButtons.*flag);
    // The text comes from PortBoxText, using the port number and the device name.
    c.port->setText(QString::fromStdString(PortBoxText(d.comPort, d.comPortDevice)));
    c.baudRate->setText(QString::number(d.baudRate));
    m_resetButton->setEnabled(d.resetEnabled);
}

void CMainDialog::OnLogAppended(const std::string& line, bool selected)
{
    m_logList->addItem(QString::fromStdString(line));
    // A selected line becomes the current row and is scrolled into view; other lines are only
    // added.
    if (selected) {
        m_logList->setCurrentRow(m_logList->count() - 1);
        m_logList->scrollToBottom();
    }
}

void CMainDialog::OnLogCleared()
{
    m_logList->clear();
}

void CMainDialog::OnProgressChanged(int position)
{
    // The position is out of the range of 100 set in Initialise.
    m_progress->SetPos(position);
}

}  // namespace boxdeck
