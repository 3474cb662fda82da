/*
 * Records each message box, question, dialog filter or title, busy change, data exchange and
 * progress position in public members, so a test can run a flow and then compare what it showed.
 * Answers for AskYesNo and the three file dialogs are queued in deques before the call and handed
 * out front first by Next. An empty queue answers no to a question and nullopt, the cancel result,
 * to a dialog. PumpPendingMessages counts its calls and runs onPump, and fixedTime pins the clock
 * for stamped lines.
 */
#pragma once
// An operator interface that records what a flow told and asked, for tests and tools.
// Answers to questions and dialogs are queued in advance; an unanswered one is "cancel".
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/operator.h"

namespace boxdeck {

class CRecordingOperator : public COperator {
public:
    struct Message {
        std::string text, caption;
        MessageIcon icon;
    };

    void PumpPendingMessages() override { ++pumpCount; if (onPump) onPump(); }
    void MessageBox(std::string_view text, std::string_view caption, MessageIcon icon) override
    {
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    bool AskYesNo(std::string_view text, std::string_view) override
    {
        questions.emplace_back(text);
        // With no queued answer this is no; AskYesNoDefaultNo is not overridden, so it comes here
        // too and takes from the same queue.
        return Next(yesNoAnswers).value_or(false);
    }
    std::optional<std::string> ChooseOpenFile(std::string_view filter) override
    {
        fileFilters.emplace_back(filter);
        // Open and save answers come from separate queues, but both record their filter in
        // fileFilters, in call order.
        return Next(openFileAnswers);
    }
    std::optional<std::string> ChooseSaveFile(std::string_view filter, std::string_view) override
    {
        fileFilters.emplace_back(filter);
        return Next(saveFileAnswers);
    }
    std::optional<std::string> BrowseFolder(std::string_view title) override
    {
        folderTitles.emplace_back(title);
        return Next(folderAnswers);
    }
    void SetBusy(bool isBusy) override { busy = isBusy; }
    void ExchangeData(bool controlsToFields) override { exchanges.push_back(controlsToFields); }

    // Fixed clock for stamped lines when set.
    std::optional<std::tm> fixedTime;

    std::vector<Message> messages;
    std::vector<std::string> questions, fileFilters, folderTitles;
    std::vector<bool> exchanges;
    std::deque<bool> yesNoAnswers;
    std::deque<std::string> openFileAnswers, saveFileAnswers, folderAnswers;
    // Filled only by OnProgressChanged, so it lists the positions the base class reported, in
    // order.
    std::vector<int> progressPositions;
    std::function<void()> onPump;
    int pumpCount = 0;
    bool busy = false;

protected:
    void OnProgressChanged(int position) override { progressPositions.push_back(position); }
    std::tm LocalTime() const override { return fixedTime ? *fixedTime : COperator::LocalTime(); }

private:
    // Copies the front answer and removes it: a queue of {true, false} answers two questions in
    // that order, and every later one gets nullopt.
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
