/*
 * Wraps another Operator. Each call goes first to the shown operator, and messages, questions,
 * choices, status steps and progress are then also emitted as events tagged with the port.
 * Questions are answered by the shown operator before the event is written, so the event carries
 * the answer and the caller gets it unchanged. Status and progress remember their last value and
 * report only changes. Stage is only stored and rides along on the next step event, and
 * PumpEvents, Instruction and Busy pass through without an event.
 */
#include "cli/EventOperator.h"

#include <utility>

// Any unknown kind is named "plain".
const char* TellKindName(int kind) {
    switch (kind) {
        case kTellWarning: return "warning";
        case kTellError: return "error";
        case kTellInformation: return "information";
        case kTellConfirmation: return "confirmation";
        default: return "plain";
    }
}

EventOperator::EventOperator(Operator& shown, EventStream& events, std::string port)
    : shown_(shown), events_(events), port_(std::move(port)) {}

void EventOperator::Tell(const std::string& text, const std::string& caption, int kind) {
    shown_.Tell(text, caption, kind);
    events_.Emit(port_, event::kMessage,
                 EventFields().Text("caption", caption).Text("text", text).Text("kind", TellKindName(kind)));
}

bool EventOperator::Ask(const std::string& text, const std::string& caption) {
    const bool ok = shown_.Ask(text, caption);
    events_.Emit(port_, event::kQuestion,
                 EventFields().Text("caption", caption).Text("text", text).Text("answer", ok ? "ok" : "cancel"));
    return ok;
}

bool EventOperator::AskLosingSettings(const std::string& text, const std::string& caption) {
    const bool ok = shown_.AskLosingSettings(text, caption);
    events_.Emit(port_, event::kQuestion,
                 EventFields().Text("caption", caption).Text("text", text).Text("answer", ok ? "ok" : "cancel"));
    return ok;
}

int EventOperator::Choose(const std::string& text, const std::string& caption,
                          const std::vector<std::string>& choices) {
    // The event lists every choice offered alongside the index that was returned.
    const int picked = shown_.Choose(text, caption, choices);
    events_.Emit(port_, event::kChoice,
                 EventFields().Text("caption", caption).Text("text", text).Texts("choices", choices).Number("picked", picked));
    return picked;
}

void EventOperator::Status(const std::string& text) {
    shown_.Status(text);
    // status_ also takes the empty text. So "Erasing", "", "Erasing" gives two step events, while
    // "Erasing" twice in a row gives one.
    if (text == status_) return;
    status_ = text;
    // An empty status only hides the line; no step begins.
    if (!text.empty())
        events_.Emit(port_, event::kStep,
                     EventFields().Text("stage", stage_).Text("text", text).Number("percent", position_));
}

void EventOperator::Stage(const std::string& name) {
    shown_.Stage(name);
    stage_ = name;
}

void EventOperator::Progress(int position) {
    shown_.Progress(position);
    // position_ starts at 0, so a first Progress(0) emits nothing. The calls 0, 5, 5, 7 emit 5 and
    // then 7, and step events carry the last percent reported.
    if (position == position_) return;
    position_ = position;
    events_.Emit(port_, event::kProgress, EventFields().Number("percent", position));
}

void EventOperator::PumpEvents() { shown_.PumpEvents(); }

void EventOperator::Instruction(const std::string& text) { shown_.Instruction(text); }

void EventOperator::Busy(bool busy) { shown_.Busy(busy); }
