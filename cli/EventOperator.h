// An operator that tells a line controller what the operator sees: every call is passed on to the
// operator people read (the terminal), and reported as an event of the port's update.
#pragma once

#include <string>
#include <vector>

#include "app/Operator.h"
#include "cli/EventStream.h"

class EventOperator : public Operator {
public:
    EventOperator(Operator& shown, EventStream& events, std::string port);

    void Tell(const std::string& text, const std::string& caption, int kind) override;
    bool Ask(const std::string& text, const std::string& caption) override;
    bool AskLosingSettings(const std::string& text, const std::string& caption) override;
    int Choose(const std::string& text, const std::string& caption,
               const std::vector<std::string>& choices) override;
    void Status(const std::string& text) override;
    void Progress(int position) override;
    void PumpEvents() override;
    void Instruction(const std::string& text) override;
    void Stage(const std::string& name) override;
    void Busy(bool busy) override;
    bool PersonChooses() const override { return shown_.PersonChooses(); }

private:
    Operator& shown_;
    EventStream& events_;
    std::string port_;
    std::string status_;
    std::string stage_;  // the update's step, as its step table names it
    int position_ = 0;
};

// The name of a message kind in events: "warning", "error", "information", "confirmation", "plain".
const char* TellKindName(int kind);
