#pragma once
// The dialogs the window opens for the flows: message boxes, yes/no questions, file and
// folder choosers. Behind an interface so tests and screenshots answer them without a person.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

#include "app/operator.h"

class QWidget;

namespace boxdeck {

class IDialogProvider {
public:
    virtual ~IDialogProvider() = default;
    virtual void MessageBox(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon) = 0;
    virtual bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) = 0;
    // The same question with No as the default button.
    virtual bool AskYesNoDefaultNo(QWidget* parent, const QString& text, const QString& caption)
    {
        return AskYesNo(parent, text, caption);
    }
    // `filter` in the "text (*.img)|*.img|" form; nothing for cancel.
    virtual std::optional<QString> ChooseOpenFile(QWidget* parent, std::string_view filter) = 0;
    virtual std::optional<QString> ChooseSaveFile(QWidget* parent, std::string_view filter,
                                                  const QString& proposedName) = 0;
    virtual std::optional<QString> BrowseFolder(QWidget* parent, const QString& title) = 0;
    // The serial port set-up: `device` and `baud` come in as the current choice and go out
    // as the new one; false for cancel.
    virtual bool ChooseSerialPort(QWidget* /*parent*/, const QStringList& /*ports*/, const QList<quint32>& /*rates*/,
                                  QString& /*device*/, quint32& /*baud*/)
    {
        return false;
    }
};

// The real dialogs: QMessageBox and QFileDialog.
class CQtDialogs final : public IDialogProvider {
public:
    void MessageBox(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon) override;
    bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) override;
    bool AskYesNoDefaultNo(QWidget* parent, const QString& text, const QString& caption) override;
    std::optional<QString> ChooseOpenFile(QWidget* parent, std::string_view filter) override;
    std::optional<QString> ChooseSaveFile(QWidget* parent, std::string_view filter,
                                          const QString& proposedName) override;
    std::optional<QString> BrowseFolder(QWidget* parent, const QString& title) override;
    bool ChooseSerialPort(QWidget* parent, const QStringList& ports, const QList<quint32>& rates, QString& device,
                          quint32& baud) override;
};

// "Image Files(*.img)|*.img|All Files(*.*)|*.*|" -> "Image Files (*.img);;All Files (*.*)":
// pairs of description and patterns; the patterns (";"-separated) decide what is offered.
QString ConvertFileFilter(std::string_view filter);

}  // namespace boxdeck
