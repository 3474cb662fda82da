/*
 * Builds one IPv4 entry out of four three-digit QLineEdit fields, separated by dot labels inside a
 * sunken frame. The frame installs itself as the event filter of every field and routes key,
 * focus, mouse and context-menu events to its own handlers. Each field's textEdited signal goes to
 * OnFieldEdited. The flag m_movedOnByItself is set when a third digit moves focus on and is
 * cleared by the next key or mouse press, so a full stop typed right after does not move again.
 * Reading and setting text clamp every octet to 0–255.
 */
#include "ui/ip_address_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <utility>

namespace boxdeck {

namespace {

constexpr int kOctetDigits = 3;
// Index of the fourth field, past which no move goes forward.
constexpr int kLastOctet = 3;

}  // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            row->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setMaxLength(kOctetDigits);
        field->setAlignment(Qt::AlignCenter);
        // Digits only; values above 255 are let in so that they can be held at 255.
        field->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), field));
        field->installEventFilter(this);
        // Only the first octet is a Tab stop; the others are reached by ".", the automatic
        // move, the arrows or a click.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        // textEdited fires for user edits and not for setText, so the setText calls in SetOctets
        // and OnFieldEdited never start the automatic move.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        m_fields[i] = field;
        row->addWidget(field, 1);
    }
    // Focusing the box focuses its first field.
    setFocusProxy(m_fields[0]);
    SetOctets({0, 0, 0, 0});
}

Ipv4Octets CIpAddressEdit::Octets() const
{
    Ipv4Octets octets{};
    // An empty or unparsable field reads as 0 because toInt returns 0; example: "300" reads as
    // 255.
    for (int i = 0; i < 4; ++i)
        octets[i] = static_cast<std::uint8_t>(std::clamp(m_fields[i]->text().toInt(), 0, 255));
    return octets;
}

void CIpAddressEdit::SetOctets(const Ipv4Octets& octets)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(octets[i]));
}

QString CIpAddressEdit::Text() const
{
    return QString::fromStdString(FormatAddress(Octets()));
}

void CIpAddressEdit::SetText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    Ipv4Octets octets{};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        octets[i] = static_cast<std::uint8_t>(std::clamp(parts[i].trimmed().toInt(), 0, 255));
    SetOctets(octets);
}

int CIpAddressEdit::FieldIndex(QObject* field) const
{
    const auto found = std::find(m_fields.begin(), m_fields.end(), field);
    // -1 tells eventFilter that the object is not one of the four fields.
    return found == m_fields.end() ? -1 : static_cast<int>(found - m_fields.begin());
}

void CIpAddressEdit::FocusField(int index)
{
    m_fields[index]->setFocus(Qt::OtherFocusReason);
    // Selecting the whole octet lets the next digit typed replace it.
    m_fields[index]->selectAll();
}

void CIpAddressEdit::OnFieldEdited(int index)
{
    QLineEdit* field = m_fields[index];
    if (field->text().toInt() > 255) {
        // The highest octet instead, selected, so the next digit typed replaces it.
        field->setText(QStringLiteral("255"));
        field->selectAll();
        return;
    }
    // Moves on only when the third digit is typed at the end of the field. Example: typing 192
    // goes to the next field, but retyping the middle digit of 192 leaves the cursor at 2 and
    // stays.
    if (index < kLastOctet && field->text().size() == kOctetDigits && field->cursorPosition() == kOctetDigits) {
        FocusField(index + 1);
        // Remembers the move so that a "." typed next is not taken as a request for another one.
        m_movedOnByItself = true;
    }
}

bool CIpAddressEdit::OnFieldKey(int index, const QKeyEvent& key, bool afterAutomaticMove)
{
    QLineEdit* field = m_fields[index];
    // true means the key is consumed and the field never sees it.
    if (key.matches(QKeySequence::Paste)) {
        Paste(index, QGuiApplication::clipboard()->text());
        return true;
    }
    // A key with only the keypad modifier still counts as plain.
    const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab always leaves the whole box, since only the first field is a Tab stop; Shift+Tab or
        // Backtab goes backward.
        LeaveBox(key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Period:
    case Qt::Key_Space:
        // After three digits the box has moved on already: this is the same full stop.
        if (!afterAutomaticMove && !field->text().isEmpty() && index < kLastOctet)
            FocusField(index + 1);
        // Full stop and space are always consumed, so they never reach the field; in an empty
        // field or the last one they do nothing.
        return true;
    case Qt::Key_Backspace:
        // In a non-empty field, or in the first one, Backspace deletes as usual; in an empty later
        // field it goes back to the end of the previous one.
        if (!field->text().isEmpty() || index == 0)
            return false;
        m_fields[index - 1]->setFocus(Qt::OtherFocusReason);
        m_fields[index - 1]->end(false);
        return true;
    case Qt::Key_Right:
        // Right crosses into the next field only from the end of the text with nothing selected.
        if (!plain || index == kLastOctet || field->hasSelectedText() || field->cursorPosition() < field->text().size())
            return false;
        m_fields[index + 1]->setFocus(Qt::OtherFocusReason);
        m_fields[index + 1]->home(false);
        return true;
    case Qt::Key_Left:
        if (!plain || index == 0 || field->hasSelectedText() || field->cursorPosition() > 0)
            return false;
        m_fields[index - 1]->setFocus(Qt::OtherFocusReason);
        m_fields[index - 1]->end(false);
        return true;
    default:
        return false;
    }
}

void CIpAddressEdit::Paste(int index, const QString& text)
{
    static const QRegularExpression address(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    static const QRegularExpression digits(QStringLiteral("^\\d{1,3}$"));
    const QString pasted = text.trimmed();
    if (address.match(pasted).hasMatch()) {
        SetText(pasted);
        m_fields[kLastOctet]->setFocus(Qt::OtherFocusReason);
        m_fields[kLastOctet]->end(false);
    } else if (digits.match(pasted).hasMatch()) {
        m_fields[index]->insert(pasted);   // edited: held at 255, moves on after three digits
    } else {
        QApplication::beep();
    }
}

void CIpAddressEdit::LeaveBox(bool forward)
{
    // The walk starts at the last field going forward or at the first going backward, skipping the
    // box and its children. It stops at the first enabled, visible widget that takes Tab focus; if
    // it comes back to its start, focus stays where it is.
    QWidget* const from = forward ? m_fields[kLastOctet] : m_fields[0];
    const auto step = [forward](QWidget* w) { return forward ? w->nextInFocusChain() : w->previousInFocusChain(); };
    for (QWidget* next = step(from); next && next != from; next = step(next)) {
        if (next == this || isAncestorOf(next))
            continue;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisible()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool CIpAddressEdit::ShowContextMenu(int index, const QPoint& globalPos)
{
    // The field's own menu, whose Paste goes through the same rules as Ctrl+V.
    const std::unique_ptr<QMenu> menu(m_fields[index]->createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            // Cuts the standard paste connection so only the replacement below runs.
            action->disconnect();
            connect(action, &QAction::triggered, this,
                    [this, index] { Paste(index, QGuiApplication::clipboard()->text()); });
        }
    }
    // exec blocks until the menu closes, after which the unique_ptr deletes it.
    menu->exec(globalPos);
    // Always true, so the event is consumed and the field does not open a second menu.
    return true;
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = FieldIndex(watched);
    if (index < 0)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Reads and clears the flag in one step, so only the first key after an automatic move
        // sees it.
        const bool afterAutomaticMove = std::exchange(m_movedOnByItself, false);
        if (OnFieldKey(index, *static_cast<QKeyEvent*>(event), afterAutomaticMove))
            return true;
        break;
    }
    case QEvent::FocusIn: {
        // Reached by the keyboard (Tab, Up/Down, a page shortcut): typing replaces the octet.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Clicks, closing popups and window activation keep the cursor where it lands instead of
        // selecting.
        if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_fields[index]->selectAll();
        break;
    }
    case QEvent::MouseButtonPress:
        // A click ends the automatic-move state, so a following "." is handled normally.
        m_movedOnByItself = false;
        break;
    case QEvent::MouseButtonRelease:
        // The middle button pastes the selection, as a whole address too.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            if (QGuiApplication::clipboard()->supportsSelection())
                Paste(index, QGuiApplication::clipboard()->text(QClipboard::Selection));
            // Consumed even without selection support, so the field's own middle-button paste
            // never runs.
            return true;
        }
        break;
    case QEvent::ContextMenu:
        return ShowContextMenu(index, static_cast<QContextMenuEvent*>(event)->globalPos());
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace boxdeck
