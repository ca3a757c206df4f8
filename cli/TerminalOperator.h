// The command line's operator: messages with their caption, questions asked on the terminal (or
// answered by --yes / --no, or Cancel when there is nobody to ask), and the progress of an update
// as a bar on a terminal or as plain lines in a log or pipe.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Operator.h"

enum class AnswerPolicy { AskTerminal, AlwaysOk, AlwaysCancel };

struct TerminalSetup {
    int inputFd = 0;               // where typed answers come from
    bool inputIsTerminal = false;  // someone can answer there
    bool outputIsTerminal = false; // draw a bar instead of plain lines
    AnswerPolicy answers = AnswerPolicy::AskTerminal;
    // Called with true before a question is put to the person at the terminal, and with false
    // once it is answered: updates that share a terminal ask one at a time.
    std::function<void(bool asking)> onQuestion;
};

class TerminalOperator : public Operator {
public:
    TerminalOperator(std::ostream& out, std::ostream& err, const TerminalSetup& setup);

    void Tell(const std::string& text, const std::string& caption, int kind) override;
    bool Ask(const std::string& text, const std::string& caption) override;
    bool AskLosingSettings(const std::string& text, const std::string& caption) override;
    int Choose(const std::string& text, const std::string& caption,
               const std::vector<std::string>& choices) override;
    void Status(const std::string& text) override;
    void Progress(int position) override;
    void PumpEvents() override;
    void Busy(bool busy) override;

    // Runs whenever events may be handled (signals that arrived, for the command line).
    std::function<void()> onPump;
    // Called with the new state when an update starts and ends.
    std::function<void(bool)> onBusy;

    // The caption of the last message or question, for the closing line of a failed run.
    const std::string& lastCaption() const { return lastCaption_; }
    // Waits for Enter when someone can answer on the terminal (and no --yes or --no speaks for
    // them), so an OK-only warning is read before the work starts.
    void PauseForReader();
    // Ends a bar line so that what follows starts on a line of its own.
    void FinishLine();
    // A person at the terminal picks which unfinished update is the instrument's.
    bool PersonChooses() const override { return PersonAnswers(); }

private:
    void DrawBar();
    // Reads one answer line; false at the end of input.
    bool ReadLine(std::string* line);
    // Someone at the terminal answers (rather than --yes, --no or nobody).
    bool PersonAnswers() const;
    // Holds the terminal for one question while it lives, when a person answers.
    class QuestionScope;

    std::ostream& out_;
    std::ostream& err_;
    TerminalSetup setup_;
    std::string status_;
    int position_ = 0;
    int lastPlainDecile_ = 0;
    bool barShown_ = false;
    std::string lastCaption_;
};
