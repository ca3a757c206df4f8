// An Operator that records everything the updater shows and answers questions from a script, so
// every stop of an update can be asserted.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/Operator.h"

struct FakeOperator : Operator {
    struct Event {
        char what;  // 'T' tell, 'A' ask, 'S' status, 'P' progress, 'I' instruction, 'B' busy
        std::string caption;
        std::string text;
        int value = 0;  // kind, answer (1 OK), position, busy
    };
    std::vector<Event> events;
    std::deque<bool> answers;  // next answers; Cancel when none is left
    int pumps = 0;

    void Tell(const std::string& text, const std::string& caption, int kind) override {
        events.push_back({'T', caption, text, kind});
    }
    bool Ask(const std::string& text, const std::string& caption) override {
        bool ok = false;
        if (!answers.empty()) {
            ok = answers.front();
            answers.pop_front();
        }
        events.push_back({'A', caption, text, ok ? 1 : 0});
        return ok;
    }
    void Status(const std::string& text) override { events.push_back({'S', "", text, 0}); }
    void Progress(int position) override { events.push_back({'P', "", "", position}); }
    void PumpEvents() override { ++pumps; }
    void Instruction(const std::string& text) override { events.push_back({'I', "", text, 0}); }
    void Busy(bool busy) override { events.push_back({'B', "", "", busy ? 1 : 0}); }

    std::vector<Event> Of(char what) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.what == what) out.push_back(e);
        return out;
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.what == 'T' || e.what == 'A') out.push_back(e.caption);
        return out;
    }
    std::vector<int> Positions() const {
        std::vector<int> out;
        for (const Event& e : events)
            if (e.what == 'P') out.push_back(e.value);
        return out;
    }
};
