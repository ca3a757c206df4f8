// An Operator that records everything the updater shows and answers questions from a script, so
// every stop of an update can be asserted.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/Operator.h"

struct FakeOperator : Operator {
    struct Event {
        char what;  // 'T' tell, 'A' ask, 'C' choose, 'S' status, 'P' progress, 'I' instruction, 'B' busy
        std::string caption;
        std::string text;
        int value = 0;  // kind, answer (1 OK), choice (-1 none), position, busy
        std::vector<std::string> choices;
        bool cancelByDefault = false;  // a question asked with Cancel as its default answer
    };
    std::vector<Event> events;
    std::deque<bool> answers;  // next answers; Cancel when none is left
    std::deque<int> picks;     // next choices; none when none is left
    int pumps = 0;
    // Runs after every event is recorded and at every pump: a test acts in the middle of an
    // update here (asks for a stop, cuts the power).
    std::function<void(const Event* event)> onEvent;

    void Record(Event e) {
        events.push_back(std::move(e));
        if (onEvent) onEvent(&events.back());
    }
    void Tell(const std::string& text, const std::string& caption, int kind) override {
        Record({'T', caption, text, kind, {}});
    }
    int Choose(const std::string& text, const std::string& caption,
               const std::vector<std::string>& choices) override {
        int pick = -1;
        if (!picks.empty()) {
            pick = picks.front();
            picks.pop_front();
        }
        Record({'C', caption, text, pick, choices});
        return pick;
    }
    bool Ask(const std::string& text, const std::string& caption) override {
        bool ok = false;
        if (!answers.empty()) {
            ok = answers.front();
            answers.pop_front();
        }
        Record({'A', caption, text, ok ? 1 : 0, {}});
        return ok;
    }
    bool AskCancelByDefault(const std::string& text, const std::string& caption) override {
        bool ok = false;
        if (!answers.empty()) {
            ok = answers.front();
            answers.pop_front();
        }
        Event e{'A', caption, text, ok ? 1 : 0, {}};
        e.cancelByDefault = true;
        Record(std::move(e));
        return ok;
    }
    void Status(const std::string& text) override { Record({'S', "", text, 0, {}}); }
    void Progress(int position) override { Record({'P', "", "", position, {}}); }
    void PumpEvents() override {
        ++pumps;
        if (onEvent) onEvent(nullptr);
    }
    void Instruction(const std::string& text) override { Record({'I', "", text, 0, {}}); }
    void Busy(bool busy) override { Record({'B', "", "", busy ? 1 : 0, {}}); }

    std::vector<Event> Of(char what) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.what == what) out.push_back(e);
        return out;
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.what == 'T' || e.what == 'A' || e.what == 'C') out.push_back(e.caption);
        return out;
    }
    std::vector<int> Positions() const {
        std::vector<int> out;
        for (const Event& e : events)
            if (e.what == 'P') out.push_back(e.value);
        return out;
    }
};
