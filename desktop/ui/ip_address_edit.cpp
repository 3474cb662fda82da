#include "ui/ip_address_edit.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>
#include <algorithm>

namespace boxdeck {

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
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new QIntValidator(0, 255, field));
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i < 3)
                FocusField(i + 1);
        });
        m_fields[i] = field;
        row->addWidget(field, 1);
    }
    setFocusProxy(m_fields[0]);
    SetOctets({0, 0, 0, 0});
}

Ipv4Octets CIpAddressEdit::Octets() const
{
    Ipv4Octets octets{};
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
    return found == m_fields.end() ? -1 : static_cast<int>(found - m_fields.begin());
}

void CIpAddressEdit::FocusField(int index)
{
    m_fields[index]->setFocus(Qt::OtherFocusReason);
    m_fields[index]->selectAll();
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = FieldIndex(watched);
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // A full stop or blank moves on to the next octet, as typing an address expects.
    if ((key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) && index < 3) {
        FocusField(index + 1);
        return true;
    }
    if (key->key() == Qt::Key_Backspace && m_fields[index]->text().isEmpty() && index > 0) {
        FocusField(index - 1);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace boxdeck
