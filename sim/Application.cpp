/*
 * Turns the bytes the instrument's UART reads into commands and replies. Receive lets a profile's
 * byteFilter take each byte first. It runs the armed silence fault and gathers printable bytes
 * into line_, up to maxLine_. At each carriage return it hands the line to RunLine, which picks
 * the command with AppProfile::Find and copies what the handler asked for from its AppContext into
 * the Output.
 */
#include "sim/Application.h"

#include <optional>

#include "sim/Reply.h"

namespace sim {

const AppCommand* AppProfile::Find(std::string_view line, std::string_view* args) const {
    const AppCommand* best = nullptr;
    for (const AppCommand& c : commands) {
        std::string_view text = c.text;
        if (line.size() < text.size() || line.substr(0, text.size()) != text) continue;
        // The character after the command text must be a blank, so "bootx" does not select "boot".
        if (line.size() > text.size() && line[text.size()] != ' ') continue;
        // The longest match wins: with "get" and "get -ver" in the table, the line "get -ver"
        // picks "get -ver" with empty args.
        if (!best || text.size() > best->text.size()) best = &c;
    }
    if (best && args) {
        std::string_view rest = line.substr(best->text.size());
        // Only one blank is dropped: "boot  REMM" gives args " REMM".
        if (!rest.empty()) rest.remove_prefix(1);
        *args = rest;
    }
    return best;
}

void Application::Reset() {
    rate_ = kDefaultRate;
    line_.clear();
    overflow_ = false;
}

void Application::SetSilence(std::string prefix, int lines) {
    silencePrefix_ = std::move(prefix);
    silenceLines_ = lines;
    // Arming stops any silence still running; the countdown starts only when a matching line ends.
    silentLeft_ = 0;
}

Application::Output Application::Receive(uint8_t byte, InstrumentState& state) {
    const reply::Answering framed(framing_);
    if (profile_.byteFilter) {
        AppContext ctx(state, capacity_, KeepsShorter(state));
        Output out;
        // A silent firmware carries out nothing passed on either: what it would change is put back.
        std::optional<nlohmann::json> silentBefore;
        // The settings are copied only while silent, so that a silent firmware's filter changes
        // can be undone.
        if (silentLeft_ > 0) silentBefore = state.settings;
        if (profile_.byteFilter(ctx, line_, byte, &out.reply)) {
            line_.clear();
            overflow_ = false;
            if (silentBefore) {
                state.settings = std::move(*silentBefore);
                // Only a byte that completes a command uses up one silent line.
                if (ctx.command() && --silentLeft_ == 0) rate_ = kDefaultRate;
                return {};
            }
            out.changed = ctx.changed();
            out.command = ctx.command();
            return out;
        }
    }
    if (byte == '\r') {
        if (!silencePrefix_.empty() && line_.compare(0, silencePrefix_.size(), silencePrefix_) == 0) {
            // The matching line is itself the first silent one: after SetSilence("boot", 2), the
            // "boot" line and the line after it get no answer.
            silentLeft_ = silenceLines_;
            silencePrefix_.clear();
        }
        if (silentLeft_ > 0) {
            // Like a watchdog restart, the instrument comes back at its resting rate.
            if (--silentLeft_ == 0) rate_ = kDefaultRate;
            line_.clear();
            overflow_ = false;
            return {};
        }
        Output out;
        // A line that overflowed is refused without running, even if its kept start names a
        // command.
        if (overflow_)
            out.reply = reply::Error();
        else
            out = RunLine(line_, state);
        // Every carriage return outside silence counts as a command, even an unknown or overflowed
        // line.
        out.command = true;
        line_.clear();
        overflow_ = false;
        return out;
    }
    // Line noise and bytes read at the wrong rate are not text: the firmware skips them.
    if (byte < 0x20 || byte >= 0x7F) return {};
    // Once the line is full, further bytes are dropped and the line is refused at its carriage
    // return.
    if (line_.size() >= maxLine_)
        overflow_ = true;
    else
        line_.push_back(static_cast<char>(byte));
    return {};
}

Application::Output Application::RunLine(std::string_view line, InstrumentState& state) {
    const reply::Answering framed(framing_);
    Output out;
    std::string_view args;
    const AppCommand* command = profile_.Find(line, &args);
    if (!command) {
        out.reply = reply::Error();
        return out;
    }
    AppContext ctx(state, capacity_, KeepsShorter(state));
    out.reply = command->handler(ctx, args);
    out.enterLoader = ctx.enterLoader();
    out.newRate = ctx.newRate();
    out.changed = ctx.changed();
    // A zero newRate leaves the current rate unchanged.
    if (out.newRate) rate_ = out.newRate;
    return out;
}

}  // namespace sim
