#pragma once
// Dialog answers queued in advance, for tests and for runs without a person at the desk.
// What was shown is recorded; an unanswered chooser is a cancel, an unanswered question "no".
#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "ui/qt_dialogs.h"

namespace boxdeck {

class CScriptedDialogs final : public IDialogProvider {
public:
    struct Shown {
        std::string kind;  // "message", "question", "open", "save", "folder", "serial"
        QString text;      // message text, question, filter or title; the ports offered
        QString caption;   // caption of a message or question; proposed name of a save; the port before
        MessageIcon icon = MessageIcon::Info;
        bool defaultNo = false;  // a question whose default button is No
    };

    void MessageBox(QWidget*, const QString& text, const QString& caption, MessageIcon icon) override
    {
        shown.push_back({"message", text, caption, icon});
    }
    bool AskYesNo(QWidget*, const QString& text, const QString& caption) override
    {
        shown.push_back({"question", text, caption, MessageIcon::Question});
        return Next(yesNoAnswers).value_or(false);
    }
    bool AskYesNoDefaultNo(QWidget*, const QString& text, const QString& caption) override
    {
        shown.push_back({"question", text, caption, MessageIcon::Question, true});
        return Next(yesNoAnswers).value_or(false);
    }
    std::optional<QString> ChooseOpenFile(QWidget*, std::string_view filter) override
    {
        shown.push_back({"open", QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())), {}});
        return Next(fileAnswers);
    }
    std::optional<QString> ChooseSaveFile(QWidget*, std::string_view filter, const QString& proposedName) override
    {
        shown.push_back(
            {"save", QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())), proposedName});
        return Next(fileAnswers);
    }
    std::optional<QString> BrowseFolder(QWidget*, const QString& title) override
    {
        shown.push_back({"folder", title, {}});
        return Next(folderAnswers);
    }

    bool ChooseSerialPort(QWidget*, const QStringList& ports, const QList<quint32>&, QString& device,
                          quint32& baud) override
    {
        shown.push_back({"serial", ports.join(QLatin1Char(' ')), device});
        const std::optional<std::pair<QString, quint32>> answer = Next(serialAnswers);
        if (answer) {
            device = answer->first;
            baud = answer->second;
        }
        return answer.has_value();
    }

    std::vector<Shown> shown;
    std::deque<bool> yesNoAnswers;
    std::deque<QString> fileAnswers;
    std::deque<QString> folderAnswers;
    std::deque<std::pair<QString, quint32>> serialAnswers;   // port and rate SETUP takes

private:
    template <typename T>
    static std::optional<T> Next(std::deque<T>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace boxdeck
