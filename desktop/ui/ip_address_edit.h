#pragma once
// The IPv4 address box: four octet fields separated by full stops.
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

    std::array<QLineEdit*, 4> m_fields{};
};

}  // namespace boxdeck
