/*
 * Shows the application's modal dialogs with Qt: message boxes and yes/no questions through
 * QMessageBox, and file and folder choosers through QFileDialog. Each runs with exec(), so the
 * call returns only after the person answers. Chooser filters arrive as "|"-separated pairs, and
 * ConvertFileFilter turns them into Qt's ";;"-joined name filters. All three choosers end in
 * RunFileDialog, which turns a cancel or an empty selection into an empty optional.
 */
#include "ui/qt_dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>

namespace boxdeck {

namespace {

// Maps the application's icon kinds to QMessageBox icons; Info, and any value outside the listed
// cases, falls out of the switch to Information.
QMessageBox::Icon ToQtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Info:
        break;
    }
    return QMessageBox::Information;
}

std::optional<QString> RunFileDialog(QFileDialog& dialog)
{
    // Forces Qt's own widget dialog, because BrowseFolder puts a label into its grid layout and
    // the tests look up its list view, and a native dialog has neither.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancel, or an accept with nothing selected, gives an empty optional; otherwise the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

QString ConvertFileFilter(std::string_view filter)
{
    const QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()))
                                  .split(QLatin1Char('|'));
    QStringList entries;
    // Walks the "|"-split parts two at a time: "Image Files(*.img)|*.img|All Files(*.*)|*.*|"
    // gives 5 parts, the pairs at 0 and 2 are taken, and the trailing empty part is left over,
    // giving "Image Files (*.img);;All Files (*.*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;  // "||" ends the list
        QString description = parts[i].trimmed();
        // The description usually repeats the patterns in brackets; Qt reads them from there.
        const qsizetype bracket = description.lastIndexOf(QLatin1Char('('));
        // bracket > 0 keeps a description that starts with "(" whole; "Image Files(*.img)" has its
        // "(" at 11 and becomes "Image Files".
        if (bracket > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(bracket).trimmed();
        QString patterns = parts[i + 1];
        // Qt separates patterns with spaces, so "*.a;*.b" becomes "*.a *.b".
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << QStringLiteral("%1 (%2)").arg(description, patterns.trimmed());
    }
    return entries.join(QStringLiteral(";;"));
}

void CQtDialogs::MessageBox(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon)
{
    QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool CQtDialogs::AskYesNo(QWidget* parent, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

bool CQtDialogs::AskYesNoDefaultNo(QWidget* parent, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Enter, Escape and the close box all give the safe answer.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> CQtDialogs::ChooseOpenFile(QWidget* parent, std::string_view filter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilter(ConvertFileFilter(filter));
    return RunFileDialog(dialog);
}

std::optional<QString> CQtDialogs::ChooseSaveFile(QWidget* parent, std::string_view filter,
                                                  const QString& proposedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(ConvertFileFilter(filter));
    dialog.selectFile(proposedName);
    return RunFileDialog(dialog);
}

std::optional<QString> CQtDialogs::BrowseFolder(QWidget* parent, const QString& title)
{
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The highlighted folder's path as a status line under the chooser.
    auto* status = new QLabel(&dialog);
    status->setObjectName(QStringLiteral("folderStatus"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
    QObject::connect(&dialog, &QFileDialog::currentChanged, status, &QLabel::setText);
    return RunFileDialog(dialog);
}

}  // namespace boxdeck
