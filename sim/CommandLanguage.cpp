#include "sim/CommandLanguage.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "core/InstrumentTypes.h"
#include "core/Text.h"
#include "sim/Reply.h"

namespace sim {

namespace {

// The "set -baud" codes and the rates they select.
constexpr uint32_t kRateForCode[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};

// How many empty lines in a row wake a sleeping radio instrument (the updater sends 909).
constexpr int kWakeLines = 100;

// A family's capabilities: those of its first firmware, and what later versions added (an Orlo
// from 2.00 is the newer command set). The bits no command here stands for are kept all the same,
// so the word is the one the instrument's version answer gives the updater.
struct CapabilityStep {
    int fromVersion;  // 1.05 is 105
    uint32_t bits;
};
struct FamilyCapabilities {
    int typeIndex;
    uint32_t first;
    std::array<CapabilityStep, 8> later;  // in version order; unused steps add nothing
};

constexpr FamilyCapabilities kCapabilities[] = {
    {kTypeOrl, 0x331C, {{{kOrloNewerCommandSet, 0x403}}}},
    {kTypeOrlix, 0x74BE, {{{204, 0x40000}}}},
    {kTypeOrln,
     0x7737,
     {{{105, 0x80},
       {108, 0x40},
       {112, 0x8800},
       {114, 0x70000},
       {118, 0xC00000},
       {119, 0x200000},
       {200, 0x1000000},
       {202, 0x4000000}}}},
    {kTypeFennix, 0x4503, {{{105, 0x80}, {109, 0x20000}}}},
    {kTypeLnk, 0x3007, {}},
    {kTypeHendle, 0x1D3083, {}},
    {kTypeKesto, 0x5E3FFF7, {}},
    {kTypeYarbel, 0x7C3F6F7, {}},
};
// Every other family's firmware: a baud rate, a clock and little else.
constexpr uint32_t kOtherFamilies = 0x1005;

bool OlderCommandSet(const InstrumentState& state) {
    return state.typeIndex == kTypeOrl && RunningVersion(state) < kOrloNewerCommandSet;
}

std::string SettingText(const InstrumentState& state, const char* key) {
    auto it = state.settings.find(key);
    return it != state.settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int SettingNumber(const InstrumentState& state, const char* key, int fallback) {
    auto it = state.settings.find(key);
    return it != state.settings.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

void Put(AppProfile& profile, const std::string& text, AppHandler handler) {
    for (AppCommand& c : profile.commands)
        if (c.text == text) {
            c.handler = std::move(handler);
            return;
        }
    profile.commands.push_back({text, std::move(handler)});
}

struct RadioSession {
    bool asleep = false;
    int emptyLines = 0;
};

void AddRadioLink(AppProfile& profile) {
    auto session = std::make_shared<RadioSession>();
    // Asleep, the radio hears nothing but the wake train.
    for (AppCommand& c : profile.commands) {
        AppHandler inner = std::move(c.handler);
        c.handler = [session, inner](AppContext& ctx, std::string_view args) -> std::string {
            session->emptyLines = 0;
            if (session->asleep) return "";
            return inner(ctx, args);
        };
    }
    // The empty line: only a leading blank makes a line match it with text after it.
    profile.commands.push_back({"", [session](AppContext&, std::string_view args) -> std::string {
                                    if (!args.empty()) {
                                        session->emptyLines = 0;
                                        return session->asleep ? "" : reply::Error();
                                    }
                                    if (session->asleep && ++session->emptyLines >= kWakeLines) {
                                        session->asleep = false;
                                        session->emptyLines = 0;
                                    }
                                    return "";
                                }});
    profile.commands.push_back({"query", [session](AppContext& ctx, std::string_view) -> std::string {
                                    session->emptyLines = 0;
                                    if (session->asleep) return "";
                                    return SettingText(ctx.state, "name") + reply::Prompt();
                                }});
    profile.commands.push_back({"login", [session](AppContext& ctx, std::string_view args) -> std::string {
                                    session->emptyLines = 0;
                                    if (session->asleep) return "";
                                    // Another instrument's name: that one answers, not this.
                                    if (!args.empty() && args != SettingText(ctx.state, "name")) return "";
                                    return reply::Ok();
                                }});
    profile.commands.push_back({"logout", [session](AppContext&, std::string_view) -> std::string {
                                    session->emptyLines = 0;
                                    if (session->asleep) return "";
                                    session->asleep = true;
                                    return reply::Ok();
                                }});
}

}  // namespace

uint32_t FirmwareCapabilities(const InstrumentState& state) {
    const int version = RunningVersion(state);
    for (const FamilyCapabilities& family : kCapabilities) {
        if (family.typeIndex != state.typeIndex) continue;
        uint32_t bits = family.first;
        for (const CapabilityStep& step : family.later)
            if (version >= step.fromVersion) bits |= step.bits;
        return bits;
    }
    return kOtherFamilies;
}

void AddCommandLanguage(AppProfile& profile, int /*typeIndex*/, bool radioLink) {
    Put(profile, "get -ver", [](AppContext& ctx, std::string_view args) {
        if (!args.empty() || OlderCommandSet(ctx.state)) return reply::Error();
        return reply::Value(ctx.state.identity);
    });
    // Answered at the old rate; the instrument listens at the new one from the next byte on. A
    // firmware without the capability (the older command set, an Orlix) keeps to 9600.
    Put(profile, "set -baud", [](AppContext& ctx, std::string_view args) {
        if (!(FirmwareCapabilities(ctx.state) & capability::kBaudRate) || args.size() != 1 || args[0] < '0' ||
            args[0] > '6')
            return reply::Error();
        ctx.SwitchRateAfterReply(kRateForCode[args[0] - '0']);
        return reply::Ok();
    });
    Put(profile, "show", [](AppContext& ctx, std::string_view args) {
        if (!args.empty() || !OlderCommandSet(ctx.state)) return reply::Error();
        const InstrumentState& s = ctx.state;
        std::string version = s.identity.substr(s.identity.find(' ') + 1);
        return reply::Value(StringPrintf("ID: %s\rVersion: %s\rRadio: %d\rWake: %d\rResets: %d",
                                         SettingText(s, "name").c_str(), version.c_str(),
                                         SettingNumber(s, "radio_mode", 0),
                                         SettingNumber(s, "wake", 900), SettingNumber(s, "resets", 3)));
    });
    if (radioLink) AddRadioLink(profile);
}

}  // namespace sim
