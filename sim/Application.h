// The instrument's application firmware: a line-oriented text command language at 9600 baud.
// What each family understands is a table of commands (command text -> handler) in its profile,
// so families and commands are added in ApplicationProfiles.cpp and files beside it without
// touching the line handling here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/State.h"
#include "sim/Variant.h"

namespace sim {

// What a handler may do besides answering. Actions that change the line take effect after the
// reply has gone out, as on the instrument.
class AppContext {
public:
    explicit AppContext(InstrumentState& s, TextCapacity c = TextCapacity::Host, bool shorter = false)
        : state(s), capacity(c), keepsShorter(shorter) {}
    InstrumentState& state;
    // How much of a text setting this instrument keeps (sim/Variant.h: KeptChars).
    const TextCapacity capacity;
    // The running firmware keeps a text only to kShorterTextChars (Application::KeepsShorter).
    const bool keepsShorter;
    // A text as this firmware keeps it.
    std::string Kept(std::string_view text) const {
        return std::string(keepsShorter && text.size() > kShorterTextChars ? text.substr(0, kShorterTextChars) : text);
    }

    void EnterLoader() { enterLoader_ = true; }
    void SwitchRateAfterReply(uint32_t rate) { newRate_ = rate; }
    // The instrument's stored state changed and must be saved.
    void Changed() { changed_ = true; }
    // A byte filter took the last byte of a command it carries out (a line the line editor ends
    // counts by itself).
    void CommandComplete() { command_ = true; }

    bool enterLoader() const { return enterLoader_; }
    uint32_t newRate() const { return newRate_; }
    bool changed() const { return changed_; }
    bool command() const { return command_; }

private:
    bool enterLoader_ = false;
    uint32_t newRate_ = 0;
    bool changed_ = false;
    bool command_ = false;
};

// Returns the complete reply bytes (build them with sim/Reply.h). args is the text after the
// command and one blank ("REMM" for "boot REMM"), empty when the line is the command alone.
using AppHandler = std::function<std::string(AppContext& ctx, std::string_view args)>;

struct AppCommand {
    std::string text;  // "get -ver", "boot"
    AppHandler handler;
};

struct AppProfile {
    std::string name;
    std::vector<AppCommand> commands;
    // Settings of a new simulated instrument: distinctive, so a lost setting shows.
    std::function<nlohmann::json(const InstrumentState&)> initialSettings;
    // What the settings become when the information memory is erased.
    std::function<nlohmann::json(const InstrumentState&)> factorySettings;
    // A family that passes some bytes on to something behind it (the digital-sensor reader's
    // SDI-12 bus) sees every byte first, with the text gathered on the line so far. Returning
    // true takes the byte and that text: reply goes out, and the line starts afresh.
    std::function<bool(AppContext& ctx, std::string_view pending, uint8_t byte, std::string* reply)>
        byteFilter;

    // The command a line selects: the longest text that equals the line or is followed in it by a
    // blank. Null when none does.
    const AppCommand* Find(std::string_view line, std::string_view* args) const;
};

// The profile of a family (row of the type tables), reached over a direct cable or, with
// radioLink, over the radio. Defined in ApplicationProfiles.cpp.
AppProfile MakeProfile(int typeIndex, bool radioLink = false);

class Application {
public:
    static constexpr uint32_t kDefaultRate = 9600;

    // variant: how the firmware frames its answers and how much of a text it keeps (its line
    // editor keeps MaxLine(variant.capacity) characters of a line).
    explicit Application(AppProfile profile, const Variant& variant = {})
        : profile_(std::move(profile)), framing_(variant.framing), capacity_(variant.capacity),
          maxLine_(MaxLine(variant.capacity)), variant_(variant) {}

    const AppProfile& profile() const { return profile_; }
    std::size_t maxLine() const { return maxLine_; }
    uint32_t rate() const { return rate_; }
    // Power-up or restart: empty line, default rate.
    void Reset();

    struct Output {
        std::string reply;
        bool enterLoader = false;
        uint32_t newRate = 0;
        bool changed = false;
        bool command = false;  // the byte completed a command the firmware took
    };
    // One byte as the instrument's UART read it. A reply comes at each carriage return.
    Output Receive(uint8_t byte, InstrumentState& state);
    // Runs one complete command line (without its carriage return).
    Output RunLine(std::string_view line, InstrumentState& state);

    // Whether the firmware the instrument runs now keeps texts shorter (Variant::keepsShorterFrom).
    bool KeepsShorter(const InstrumentState& state) const {
        return variant_.keepsShorterFrom && static_cast<uint32_t>(RunningVersion(state)) >= variant_.keepsShorterFrom;
    }

    // Fault: the next line starting with prefix and the lines after it, lines in all, get no
    // answer at all; then the instrument listens again at its resting rate, as after a restart.
    // Happens once; an empty prefix disarms.
    void SetSilence(std::string prefix, int lines);
    // Silent from the next line on, for lines lines, as SetSilence's silence.
    void SilenceFromNextLine(int lines) { silentLeft_ = lines; }

private:
    AppProfile profile_;
    ReplyFraming framing_;
    TextCapacity capacity_ = TextCapacity::Host;
    std::size_t maxLine_ = 0;
    Variant variant_;
    uint32_t rate_ = kDefaultRate;
    std::string line_;
    bool overflow_ = false;
    std::string silencePrefix_;
    int silenceLines_ = 0;
    int silentLeft_ = 0;
};

}  // namespace sim
