/*
 * Hosts the six pages: each Add* call creates a control, Place positions it from the layout cursor
 * and records it in m_items with its page and whether it takes focus, and only the current page's
 * items are shown. Button clicks, radio group choices and check box clicks become WM_PAGE_COMMAND
 * messages to the command target, and selecting a page posts the page index the same way. Up and
 * Down in watched controls are posted back to the host as WM_PAGE_FOCUS, and event() turns them
 * into MoveFocus steps through m_items in the order the controls were added. paintEvent draws the
 * tab strip itself.
 */
#include "ui/my_tab_ctrl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <algorithm>

#include "ui/ip_address_edit.h"
#include "ui/transparent_static.h"
#include "ui/window_messages.h"

namespace boxdeck {

namespace {

// Upper bound for one tab's height; TabRect shrinks it when the host is too short for six.
constexpr int kTabHeight = 100;
constexpr int kEditHeight = 20;
// Characters any page edit accepts.
constexpr int kMaxEditLength = 260;
constexpr int kPageTopMargin = 30;
constexpr int kPageLeftMargin = 10;

// Light fill for the selected tab, near-black for the others; captions are drawn black or white
// over them.
const QColor kSelectedTabColour(250, 250, 250);
const QColor kOtherTabColour(22, 0, 0);
// Captions of a disabled strip (a flow runs): greyed on either fill.
const QColor kDisabledSelectedCaption(165, 165, 165);
const QColor kDisabledOtherCaption(115, 105, 105);

}  // namespace

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QWidget(parent)
{
    // Set on the host, so every control created afterwards with the host as parent inherits this
    // font.
    QFont pageFont(QStringLiteral("arial"));
    pageFont.setPixelSize(13);
    setFont(pageFont);
    AddPageShortcuts();
}

void CMyTabCtrl::AddPageShortcuts()
{
    // The keys of every tabbed dialog. Shortcuts of a disabled page host do not fire, so
    // no page changes while a flow runs. Ctrl+Shift+Tab also matches the Backtab key.
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    // `step = step` copies the binding into the lambda, since structured bindings cannot be
    // captured directly before C++20.
    for (const auto& [sequence, step] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        // Fires wherever the focus is inside the window, not only when the host itself has it.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { StepPage(step); });
    }
}

void CMyTabCtrl::StepPage(int step)
{
    if (!isEnabled())
        return;
    // Adding kPageCount keeps the left operand non-negative: from page 0 with step -1 this gives
    // (0 - 1 + 6) % 6 = 5; from page 5 with step 1 it gives 12 % 6 = 0.
    SelectPage((m_currentPage + step + kPageCount) % kPageCount);
    // The page's first control takes the focus; a page without one gives it to the host,
    // so the keys keep working.
    m_focusIndex = -1;
    // With the index at -1, MoveFocus(0) starts its search at item 0, so it lands on the page's
    // first enabled focusable control.
    MoveFocus(0);
    if (m_focusIndex < 0)
        setFocus(Qt::ShortcutFocusReason);
}

QString CMyTabCtrl::TabCaption(int page)
{
    // Indexed by page number; anything outside 0..5 gives an empty string.
    static const char* const captions[kPageCount] = {"About", "Config", "Update", "Multi", "BackUp", "Utilities"};
    return page >= 0 && page < kPageCount ? QString::fromLatin1(captions[page]) : QString();
}

QRect CMyTabCtrl::TabRect(int page) const
{
    // Six tabs of 100 x 100 do not fit a window 578 pixels high: they share the height.
    const int tabHeight = std::min(kTabHeight, height() / kPageCount);
    return {0, page * tabHeight, kTabWidth, tabHeight};
}

QRect CMyTabCtrl::PageArea() const
{
    return {kTabWidth, 0, width() - kTabWidth, height()};
}

// --- adding controls ----------------------------------------------------------------

template <typename Widget>
Widget* CMyTabCtrl::Place(Widget* control, int page, std::uint32_t flags, int dx, int dy, QSize size,
                          bool focusable)
{
    const QRect area = PageArea();
    // Top comes from the cursor's bottom with kBelow, else 30 below the page top; kSameTop
    // overrides either. For left, kRightOf wins over kSameLeft.
    int top = (flags & kBelow) ? m_cursor.bottom : area.top() + kPageTopMargin;
    if (flags & kSameTop)
        top = m_cursor.top;
    int left = area.left() + kPageLeftMargin;
    if (flags & kRightOf)
        left = m_cursor.right;
    else if (flags & kSameLeft)
        left = m_cursor.left;
    control->setGeometry(left + dx, top + dy, size.width(), size.height());
    // Read back because setGeometry keeps the widget within its minimum and maximum sizes, and the
    // cursor must follow the size actually applied.
    const QRect placed = control->geometry();
    // top + height rather than QRect::bottom(), which is one pixel less, so a control placed
    // kBelow starts on the row just under this one.
    m_cursor = {placed.top() + placed.height(), placed.left() + placed.width(), placed.left(), placed.top()};
    // Controls of other pages stay hidden until SelectPage shows them.
    control->setVisible(page == m_currentPage);
    // This order is the Up and Down focus order MoveFocus walks.
    m_items.push_back({control, page, focusable});
    if (focusable)
        WatchKeys(control);
    return control;
}

void CMyTabCtrl::WatchKeys(QWidget* control)
{
    control->installEventFilter(this);
    // Keys arrive at the focused field, not at the address container, so each of its four fields
    // is filtered too.
    if (auto* address = qobject_cast<CIpAddressEdit*>(control)) {
        for (int i = 0; i < 4; ++i)
            address->Field(i)->installEventFilter(this);
    }
}

CTransparentStatic* CMyTabCtrl::AddCaption(const QString& text, int, int page, std::uint32_t flags, int dx, int dy,
                                           QColor colour, int fontHeight)
{
    auto* caption = new CTransparentStatic(text, colour, fontHeight, this);
    return Place(caption, page, flags, dx, dy, caption->sizeHint(), false);
}

QLabel* CMyTabCtrl::AddText(const QString& text, int, int page, std::uint32_t flags, int dx, int dy)
{
    auto* label = new QLabel(text, this);
    return Place(label, page, flags, dx, dy, label->sizeHint(), false);
}

QGroupBox* CMyTabCtrl::AddGroupBox(const QString& caption, int, int page, int width, int height,
                                   std::uint32_t flags, int dx, int dy)
{
    auto* box = new QGroupBox(caption, this);
    // Controls laid inside the frame are siblings rather than children, so clicks on the box pass
    // through to them and to the host.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return Place(box, page, flags, dx, dy, {width, height}, false);
}

QPushButton* CMyTabCtrl::AddButton(const QString& caption, int commandId, int page, std::uint32_t flags, int dx,
                                   int dy, int width)
{
    auto* button = new QPushButton(caption, this);
    // Enter is swallowed on the pages: no button is a default button.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    // clicked() comes only from a release over the button or a Space released on it,
    // and never from a disabled one.
    connect(button, &QPushButton::clicked, this, [this, commandId] { PostCommand(commandId, 0); });
    // One entry per command id; a later control with the same id replaces the earlier one.
    m_commandButtons[commandId] = button;
    const QSize hint = button->sizeHint();
    // A width of 0 or less takes the caption's natural width; the height is always the style's.
    return Place(button, page, flags, dx, dy, {width > 0 ? width : hint.width(), hint.height()}, true);
}

QRadioButton* CMyTabCtrl::AddRadioButton(bool checked, const QString& caption, int commandId, int page,
                                         std::uint32_t flags, int dx, int dy, bool groupStart)
{
    auto* radio = new QRadioButton(caption, this);
    // A new group opens on request or for the first radio button; otherwise the button joins the
    // open group. Ids inside the group are offsets from its first command id: buttons 300, 301 and
    // 302 get ids 0, 1 and 2.
    if (groupStart || !m_openGroup) {
        m_openGroup = new QButtonGroup(this);
        m_openGroupFirstId = commandId;
        m_radioGroups[commandId] = m_openGroup;
        const int firstId = commandId;
        // firstId is copied so each group's handler keeps its own first id after
        // m_openGroupFirstId moves on to a later group.
        connect(m_openGroup, &QButtonGroup::buttonClicked, this, [this, firstId] { OnGroupClicked(firstId); });
    }
    m_openGroup->addButton(radio, commandId - m_openGroupFirstId);
    radio->setChecked(checked);
    m_commandButtons[commandId] = radio;
    return Place(radio, page, flags, dx, dy, radio->sizeHint(), true);
}

QCheckBox* CMyTabCtrl::AddCheckBox(bool checked, const QString& caption, int commandId, int page,
                                   std::uint32_t flags, int dx, int dy)
{
    auto* check = new QCheckBox(caption, this);
    check->setChecked(checked);
    // clicked(bool) carries the new state; the multi start address is enabled or disabled to
    // match, when that control exists, before the command goes out with 1 for checked and 0 for
    // clear.
    connect(check, &QCheckBox::clicked, this, [this, commandId](bool isChecked) {
        if (m_controls.multiStartAddress)
            m_controls.multiStartAddress->setEnabled(isChecked);
        PostCommand(commandId, isChecked ? 1 : 0);
    });
    m_commandButtons[commandId] = check;
    return Place(check, page, flags, dx, dy, check->sizeHint(), true);
}

QCheckBox* CMyTabCtrl::AddSettingBox(bool checked, const QString& caption, int page, std::uint32_t flags, int dx,
                                     int dy)
{
    auto* check = new QCheckBox(caption, this);
    check->setChecked(checked);
    return Place(check, page, flags, dx, dy, check->sizeHint(), true);
}

QLineEdit* CMyTabCtrl::AddEdit(const QString& text, int, int page, std::uint32_t flags, int dx, int dy, int width,
                               unsigned options)
{
    auto* edit = new QLineEdit(text, this);
    edit->setMaxLength(kMaxEditLength);
    if (options & kEditPassword) {
        edit->setEchoMode(QLineEdit::Password);
        // A "*" for each character, whatever the style's own mask character is.
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    if (options & kEditDisabled)
        edit->setEnabled(false);
    return Place(edit, page, flags, dx, dy, {width, kEditHeight}, true);
}

CIpAddressEdit* CMyTabCtrl::AddAddressControl(const QString& text, int, int page, std::uint32_t flags, int dx,
                                              int dy, int width, unsigned options)
{
    auto* address = new CIpAddressEdit(this);
    address->SetText(text);
    if (options & kEditDisabled)
        address->setEnabled(false);
    // Two pixels taller than a plain edit: 22 against 20.
    return Place(address, page, flags, dx, dy, {width, kEditHeight + 2}, true);
}

QLabel* CMyTabCtrl::AddBitmap(const QString& resource, int, int page, std::uint32_t flags, int dx, int dy)
{
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(resource));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    return Place(picture, page, flags, dx, dy, picture->sizeHint(), false);
}

// --- pages, focus and commands ----------------------------------------------------------

void CMyTabCtrl::SelectPage(int page)
{
    // Reset even when the call changes nothing, so the next MoveFocus starts again from the page's
    // first control.
    m_focusIndex = -1;
    // Reselecting the shown page, or an index outside 0..5, posts no command.
    if (page == m_currentPage || page < 0 || page >= kPageCount)
        return;
    const int previous = m_currentPage;
    m_currentPage = page;
    for (const PageItem& item : m_items) {
        if (item.page == previous)
            item.control->hide();
    }
    for (const PageItem& item : m_items) {
        if (item.page == page)
            item.control->show();
    }
    // On each switch to Update (page 2), the address and password entered on Config are copied
    // into the Update page's read-only login fields and the multi update start address.
    if (page == 2 && m_controls.configAddress) {
        const QString address = m_controls.configAddress->Text();
        m_controls.updateAddress->SetText(address);
        m_controls.multiStartAddress->SetText(address);
        // The login the update will use, masked: an empty box would say there is no password.
        m_controls.updatePassword->setText(m_controls.password->text());
    }
    update();
    // Page indexes double as command ids 0..5. The command goes out after the controls are
    // switched, so its handler sees the new page.
    PostCommand(page, 0);
}

void CMyTabCtrl::MoveFocus(int direction)
{
    if (m_items.empty())
        return;
    const int step = direction == 0 ? 1 : -1;
    const int last = static_cast<int>(m_items.size()) - 1;
    // The start is clamped into the list, so from index -1 a forward search begins at item 0,
    // while a backward search checks item 0 only and stops. There is no wrap at either end, and if
    // nothing qualifies the index stays as it was.
    for (int i = std::clamp(m_focusIndex + step, 0, last); i >= 0 && i <= last; i += step) {
        const PageItem& item = m_items[i];
        // Skips items of other pages, non-focusable captions and pictures, and disabled controls.
        if (item.page == m_currentPage && item.focusable && item.control->isEnabled()) {
            m_focusIndex = i;
            item.control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void CMyTabCtrl::PostCommand(int commandId, int lparam)
{
    // Goes to the command target, or to the parent object when none was set.
    PostWindowMessage(m_commandTarget ? m_commandTarget : parent(), WM_PAGE_COMMAND, commandId, lparam);
}

void CMyTabCtrl::OnGroupClicked(int firstCommandId)
{
    // checkedId() is -1 when no button is checked; otherwise the in-group offset is added back, so
    // offset 2 of the group starting at 300 posts command 302 with lparam 1.
    const int value = GroupValue(firstCommandId);
    if (value >= 0)
        PostCommand(firstCommandId + value, 1);
}

QAbstractButton* CMyTabCtrl::CommandButton(int commandId) const
{
    const auto found = m_commandButtons.find(commandId);
    return found == m_commandButtons.end() ? nullptr : found->second;
}

std::vector<QWidget*> CMyTabCtrl::PageItems(int page) const
{
    std::vector<QWidget*> controls;
    for (const PageItem& item : m_items) {
        if (item.page == page)
            controls.push_back(item.control);
    }
    return controls;
}

int CMyTabCtrl::MultiUpdateValue() const
{
    // 0 also when the page has no multi update check box.
    return m_controls.multiUpdating && m_controls.multiUpdating->isChecked() ? 1 : 0;
}

void CMyTabCtrl::SetMultiUpdateValue(int value)
{
    if (!m_controls.multiUpdating)
        return;
    m_controls.multiUpdating->setChecked(value != 0);
    // The start address is enabled only while multi updating is on.
    m_controls.multiStartAddress->setEnabled(value != 0);
}

int CMyTabCtrl::GroupValue(int firstCommandId) const
{
    const auto found = m_radioGroups.find(firstCommandId);
    return found == m_radioGroups.end() ? -1 : found->second->checkedId();
}

void CMyTabCtrl::SetGroupValue(int firstCommandId, int value)
{
    const auto found = m_radioGroups.find(firstCommandId);
    if (found == m_radioGroups.end())
        return;
    QButtonGroup* group = found->second;
    // button() is null for -1 or for an id not in the group, which falls through to clearing every
    // button.
    if (QAbstractButton* chosen = group->button(value)) {
        chosen->setChecked(true);
        return;
    }
    // No choice: an exclusive group will not uncheck its last button by itself.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}

// --- input routing and drawing -------------------------------------------------------------

bool CMyTabCtrl::event(QEvent* event)
{
    // A custom event type; wparam carries the direction, 0 for next and 1 for previous.
    if (event->type() == static_cast<QEvent::Type>(WM_PAGE_FOCUS)) {
        MoveFocus(static_cast<int>(static_cast<CWindowMessage*>(event)->wparam));
        return true;
    }
    return QWidget::event(event);
}

bool CMyTabCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Qt moves focus its own way on these keys, so the index is dropped and the next Up or
            // Down starts again from the page's first control.
            m_focusIndex = -1;
            break;
        case Qt::Key_Up:
            // Posted rather than handled at once, and consumed so the control itself never sees
            // the arrow.
            PostWindowMessage(this, WM_PAGE_FOCUS, 1, 0);
            return true;
        case Qt::Key_Down:
            PostWindowMessage(this, WM_PAGE_FOCUS, 0, 0);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Swallowed in every watched control, so Enter presses no button and Escape does not
            // reach the dialog's reject.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CMyTabCtrl::mousePressEvent(QMouseEvent* event)
{
    for (int page = 0; page < kPageCount; ++page) {
        // A click on any tab selects its page; clicks elsewhere get the default handling.
        if (TabRect(page).contains(event->position().toPoint())) {
            SelectPage(page);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void CMyTabCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(CaptionFont(22));
    // The style's frame width sets how far an unselected caption may reach below its own tab.
    const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const bool enabled = isEnabled();
    // All fills first: a caption that reaches into the tab below stays on top of its fill.
    for (int page = 0; page < kPageCount; ++page)
        painter.fillRect(TabRect(page), page == m_currentPage ? kSelectedTabColour : kOtherTabColour);
    for (int page = 0; page < kPageCount; ++page) {
        const QRect tab = TabRect(page);
        // The selected caption is centred; the others sit on their tab's bottom edge.
        if (page == m_currentPage) {
            painter.setPen(enabled ? QColor(Qt::black) : kDisabledSelectedCaption);
            painter.drawText(tab, Qt::AlignCenter | Qt::TextSingleLine, TabCaption(page));
            continue;
        }
        // At the bottom, reaching the edge height into the tab below, but not into the
        // selected one: its light fill would hide the descenders of a white caption.
        const int reach = page + 1 == m_currentPage ? 0 : edge;
        painter.setPen(enabled ? QColor(Qt::white) : kDisabledOtherCaption);
        painter.drawText(tab.adjusted(0, 0, 0, reach), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                         TabCaption(page));
    }
}

}  // namespace boxdeck
