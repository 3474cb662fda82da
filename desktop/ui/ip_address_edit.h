#pragma once
// The IPv4 address box: four octet fields separated by full stops, typed the way an
// address is written. Three digits move on to the next octet, and a full stop right
// after such a move is the one the operator typed anyway, so it is swallowed; a full
// stop in an empty octet does nothing; Backspace in an empty octet goes back; a pasted
// "a.b.c.d" fills all four; an octet above 255 becomes 255, selected, and stays.
// The box is one stop of the focus chain: Tab and Shift+Tab leave it from any octet, and
// reach it at its first octet.
#include <QFrame>
#include <QLineEdit>
#include <array>

#include "app/desk_state.h"

namespace boxdeck {

class CIpAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    Ipv4Octets Octets() const;
    void SetOctets(const Ipv4Octets& octets);
    // "%d.%d.%d.%d"; an empty field counts as 0.
    QString Text() const;
    // Takes "a.b.c.d"; octets above 255 become 255, missing ones 0.
    void SetText(const QString& text);
    QLineEdit* Field(int index) const { return m_fields[index]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FieldIndex(QObject* field) const;
    void FocusField(int index);
    void OnFieldEdited(int index);
    bool OnFieldKey(int index, const QKeyEvent& key, bool afterAutomaticMove);
    // Pasted text: a whole address fills the four octets, digits go into this one.
    void Paste(int index, const QString& text);
    bool ShowContextMenu(int index, const QPoint& globalPos);
    // Gives the focus to the next (or previous) widget outside the box that Tab reaches.
    void LeaveBox(bool forward);

    std::array<QLineEdit*, 4> m_fields{};
    // The last key moved the focus on by itself (third digit of an octet).
    bool m_movedOnByItself = false;
};

}  // namespace boxdeck
