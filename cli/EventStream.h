// Events for machines: with --events json, a line controller reads one JSON object per line on
// standard output for every step, progress change, message, question and result of every update
// of the run. Lines are written whole, one at a time, in the order of their sequence numbers,
// whichever update they come from. What each kind carries is listed in the README; a change that
// could break a reader raises kEventFormatVersion.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The "v" of every event.
constexpr int kEventFormatVersion = 1;

// The kinds of event ("event").
namespace event {
constexpr const char* kStart = "start";        // an update begins on its port
constexpr const char* kStep = "step";          // the step shown to the operator changed
constexpr const char* kProgress = "progress";  // the progress bar moved
constexpr const char* kMessage = "message";    // a message was told (OK only)
constexpr const char* kQuestion = "question";  // an OK/Cancel question, with its answer
constexpr const char* kChoice = "choice";      // a choice between several records, with the pick
constexpr const char* kStop = "stop";          // the operator asked to stop; what it will do
constexpr const char* kResult = "result";      // how the update on the port ended
}  // namespace event

// The fields of one event after the common ones, in the order they are added.
class EventFields {
public:
    EventFields& Text(std::string_view key, std::string_view value);
    EventFields& Number(std::string_view key, int64_t value);
    EventFields& Flag(std::string_view key, bool value);
    EventFields& Texts(std::string_view key, const std::vector<std::string>& values);
    const std::string& json() const { return json_; }

private:
    void Key(std::string_view key);
    std::string json_;  // ,"key":value...
};

// text as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD, so that every
// line stays valid JSON whatever a port name or an instrument's reply holds; control characters
// (C0, DEL, C1) and the line and paragraph separators are written as escapes, so that a line read
// on a terminal acts on nothing.
std::string JsonString(std::string_view text);

class EventStream {
public:
    explicit EventStream(std::ostream& out);
    // Writes {"v":1,"seq":N,"time":"2026-12-13T14:05:09.123Z","port":...,"event":kind,...fields}
    // and flushes it. Safe to call from every update's thread.
    void Emit(const std::string& port, const char* kind, const EventFields& fields = EventFields());

private:
    std::mutex mutex_;
    std::ostream& out_;
    uint64_t sequence_ = 0;
};

// The current time in UTC as "2026-12-13T14:05:09.123Z".
std::string EventTimestamp();
