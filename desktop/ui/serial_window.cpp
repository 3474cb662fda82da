/*
 * Connects the serial transfer library to the main window. CWindowSerialHost hands the library's
 * two kinds of report to the window's posting methods. When the library asks for port settings, it
 * gathers the machine's serial ports and the supported rates, lets the window run the chooser, and
 * writes the answer back only on OK. CQtDialogs' serial chooser is RunSerialPortDialog, a modal
 * form with an editable port list and a rate list.
 */
#include "ui/serial_window.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <algorithm>

#include "manager/serial_port.h"
#include "ui/main_dialog.h"
#include "ui/qt_dialogs.h"
#include "update/serial_update.h"

namespace boxdeck {

void CWindowSerialHost::PostManagerMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                                           const std::string& text)
{
    // Messages other than the two transfer kinds are dropped; for a status report lparam carries
    // the kind, narrowed to int.
    if (message == kTransferStatusMessage)
        m_window.PostTransferStatus(text, static_cast<int>(lparam));
    else if (message == kTransferEndMessage)
        m_window.PostTransferEnd(wparam);
}

bool CWindowSerialHost::AskPortSettings(std::string& device, std::uint32_t& baud)
{
    QStringList ports;
    for (const std::string& port : ListSerialPorts())
        ports << QString::fromStdString(port);
    QList<quint32> rates;
    for (const std::uint32_t rate : manager::SupportedBaudRates())
        rates << rate;
    // These are working copies, so a cancel leaves device and baud as they came in.
    QString chosenDevice = QString::fromStdString(device);
    quint32 chosenBaud = baud;
    if (!m_window.ChooseSerialPort(ports, rates, chosenDevice, chosenBaud))
        return false;
    device = chosenDevice.toStdString();
    baud = chosenBaud;
    return true;
}

bool CQtDialogs::ChooseSerialPort(QWidget* parent, const QStringList& ports, const QList<quint32>& rates,
                                  QString& device, quint32& baud)
{
    return RunSerialPortDialog(parent, ports, rates, device, baud);
}

bool RunSerialPortDialog(QWidget* parent, const QStringList& ports, const QList<quint32>& rates, QString& device,
                         quint32& baud)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("COM Port"));
    auto* form = new QFormLayout(&dialog);
    auto* portBox = new QComboBox(&dialog);
    portBox->setEditable(true);   // an adapter the list does not know can be typed in
    portBox->addItems(ports);
    // On the editable box this sets the text even when device is not among the listed ports.
    portBox->setCurrentText(device);
    auto* rateBox = new QComboBox(&dialog);
    for (const quint32 rate : rates)
        rateBox->addItem(QString::number(rate), rate);
    // indexOf gives -1 for a rate that is not in the list, and max turns that into 0: a baud of
    // 57600 with rates 9600 and 115200 preselects 9600.
    rateBox->setCurrentIndex(std::max(0, static_cast<int>(rates.indexOf(baud))));
    form->addRow(QStringLiteral("Port"), portBox);
    form->addRow(QStringLiteral("Baud Rate"), rateBox);
    form->addRow(new QLabel(QStringLiteral("8 data bits, no parity, 1 stop bit, no flow control"), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    device = portBox->currentText().trimmed();
    // The rate comes from the item data stored above, not from parsing the text; with no rates at
    // all the data is invalid and baud becomes 0.
    baud = rateBox->currentData().toUInt();
    return true;
}

}  // namespace boxdeck
