/*
 * Builds fresh instrument states and runs one simulated instrument a byte at a time. Receive hands
 * each byte to the application firmware or to the loader, depending on the current mode, and
 * switches between the two when the firmware enters the loader or the loader restarts the program.
 * It also counts commands, erases, writes and restarts against the fault options to cut the power.
 * StartProgram inspects flash to choose the mode at power-up and after each restart. PassLine
 * applies line noise and counts bytes per rate, and Snapshot copies the counts and state out.
 * PowerUp zeroes every count and clears the cut before starting.
 */
#include "sim/Instrument.h"

#include <ctime>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Text.h"
#include "firmware/Generator.h"
#include "firmware/IdentityBlock.h"
#include "sim/Line.h"
#include "sim/Sdi12Sensor.h"

namespace sim {

namespace {

constexpr const char* kTag = "hendle-sim";

}  // namespace

// Returns 1 on success; returns -1 and fills error when the type is out of range, has no code, or
// "<code> <version>" does not parse to exactly 1. The null check on code comes before the string
// is built from it.
int32_t MakeFreshInstrument(int typeIndex, const std::string& version, InstrumentState* state,
                            std::string* error) {
    const char* code = InstrumentTypeCode(typeIndex);
    InstrumentTypeInfo info{};
    if (typeIndex < kTypeFirst || typeIndex > kTypeLast || !code ||
        ParseVersionString((std::string(code) + " " + version).c_str(), &info) != 1) {
        if (error) *error = "cannot make firmware \"" + version + "\" for family " + (code ? code : "?");
        return -1;
    }
    InstrumentState s;
    s.typeIndex = typeIndex;
    s.family = code;
    // The flash is rebuilt with this family's info layout before anything is stored.
    s.flash = FlashModel(LayoutForFamily(typeIndex));
    fwgen::MemoryImage image = fwgen::MakeFamilyImage(typeIndex, version);
    // Store bypasses the loader's rules, so records may fill the vector segment directly; each
    // vector is then written low byte first at 0xFFE0 + 2i.
    for (const fwgen::Record& r : image.records) s.flash.Store(r.address, r.bytes.data(), r.bytes.size());
    for (std::size_t i = 0; i < image.vectors.size(); ++i) {
        uint8_t word[2] = {static_cast<uint8_t>(image.vectors[i] & 0xFF),
                           static_cast<uint8_t>(image.vectors[i] >> 8)};
        s.flash.Store(FlashModel::kVectorsAddress + 2 * static_cast<uint32_t>(i), word, 2);
    }
    // What a firmware keeps depends on its version, so the settings are made for the one in flash.
    s.identity = image.identity;
    s.codeGood = true;
    AppProfile profile = MakeProfile(typeIndex);
    // Built after identity and codeGood are set, since the profile reads this state.
    s.settings = profile.initialSettings(s);
    // 120 measurements, one every quarter hour from 1 June 2024 08:00.
    for (int i = 0; i < 120; ++i) {
        // Minutes since midnight of the first day; at i = 64 this reaches 1440, so the day field
        // goes up by one and the time shows 00:00.
        int minutes = 8 * 60 + 15 * i;
        s.dataRecords.push_back(StringPrintf("2024-06-%02d %02d:%02d:00,%d.%02d,%d", 1 + minutes / 1440,
                                             minutes / 60 % 24, minutes % 60, 12 + (i * 7) % 9,
                                             (i * 37) % 100, 3000 + (i * 13) % 200));
    }
    // The clock runs 1 h 17 min 23 s behind local time, so setting it shows.
    s.SetClock(HostLocalSeconds() - (1 * 3600 + 17 * 60 + 23));
    *state = std::move(s);
    return 1;
}

// Only the options that were given replace stored values; for the digital-sensor reader, a missing
// sensor type or version keeps the current sensor's value.
void ApplyHardwareOptions(const HardwareOptions& options, InstrumentState* state) {
    if (options.battery) state->battery = *options.battery;
    if (options.hardware) state->hardware = *options.hardware;
    if (state->typeIndex == kTypeDigitalSensor && (options.sensorType || options.sensorVersion)) {
        Sdi12Sensor current = Sdi12Sensor::FromSettings(state->settings);
        ChooseSdi12Sensor(&state->settings, options.sensorType.value_or(current.type),
                          options.sensorVersion.value_or(current.version));
    }
}

Instrument::Instrument(InstrumentState state, bool radioLink, LogFile* log, const Variant& variant)
    : log_(log), variant_(variant), state_(std::move(state)), app_(MakeProfile(state_.typeIndex, radioLink), variant) {}

// Returns 0 for a loader that learns the rate; otherwise returns the family's bslBaud as
// SetInstrumentType reports it.
uint32_t Instrument::FixedLoaderRate() const {
    if (variant_.loader == LoaderPowerUp::LearnsRate) return 0;
    InstrumentTypeInfo info{};
    SetInstrumentType(state_.typeIndex, 0, &info);
    return info.bslBaud;
}

void Instrument::SetFaults(const FaultOptions& faults) {
    faults_ = faults;
    app_.SetSilence(faults_.silenceAt, faults_.silentLines);
    // Lets a new restore-silence fault strike again in this run.
    restoreSilenceStruck_ = false;
}

void Instrument::SilenceInRestore(Output* result) {
    using RestoreSilence = FaultOptions::RestoreSilence;
    // This fault is armed only after the loader has restarted the program at least once, and it
    // strikes once per run.
    if (faults_.silentInRestore == RestoreSilence::Off || restoreSilenceStruck_ || restarts_ == 0) return;
    const nlohmann::json& now = state_.settings;
    const std::string serial = SerialNumberOf(now);
    // AtSerialNumber needs a non-empty serial that differs from the one before the command;
    // AtFirstChange fires on any difference in the settings.
    const bool hit = faults_.silentInRestore == RestoreSilence::AtSerialNumber
                         ? !serial.empty() && serial != SerialNumberOf(settingsBeforeCommand_)
                         : now != settingsBeforeCommand_;
    if (!hit) {
        // With no hit, the baseline moves forward, so the next command is judged against the
        // settings as they are now.
        settingsBeforeCommand_ = now;
        return;
    }
    restoreSilenceStruck_ = true;
    // When the command is not carried out, the settings roll back to the baseline.
    if (!faults_.silenceCarriesOut) state_.settings = settingsBeforeCommand_;
    LogMessage(log_, LOG_INFO, kTag, "Silent at command %d (%s)", commands_,
               faults_.silenceCarriesOut ? "carried out" : "not carried out");
    result->reply.clear();
    result->changed = true;
    // This command's line is the first silent one, so only silentCommands - 1 more follow.
    app_.SilenceFromNextLine(faults_.silentCommands - 1);
}

uint32_t Instrument::ListeningRate() const { return state_.mode == Mode::Loader ? loader_.rate() : app_.rate(); }

void Instrument::PowerUp() {
    cut_ = false;
    cutAfter_.clear();
    erases_ = writes_ = restarts_ = commands_ = 0;
    bytesIn_ = bytesOut_ = noisyIn_ = noisyOut_ = 0;
    bytesInByRate_ = {};
    bytesOutByRate_ = {};
    StartProgram(true);
}

void Instrument::StartProgram(bool powerUp) {
    // The flash is inspected through Read, so only committed contents count and the pending vector
    // copy does not.
    fwid::Inspection found = fwid::Inspect([this](uint32_t a) { return state_.flash.Read(a); });
    app_.Reset();
    // The loader is in conversation only at a real power-up, never after a restart.
    const bool conversation = powerUp && variant_.loader == LoaderPowerUp::InConversation;
    loader_.Start(FixedLoaderRate(), conversation);
    // With no program, the loader takes over, and the identity and code-good flag are cleared.
    if (found.state == fwid::CodeState::NoProgram) {
        state_.mode = Mode::Loader;
        state_.identity.clear();
        state_.codeGood = false;
        if (conversation)
            LogMessage(log_, LOG_INFO, kTag, "Power-up: no program, loader in conversation at %u baud",
                       loader_.rate());
        else if (loader_.rate())
            LogMessage(log_, LOG_INFO, kTag, "Power-up: no program, loader waiting at %u baud", loader_.rate());
        else
            LogMessage(log_, LOG_INFO, kTag, "Power-up: no program, loader waiting");
    } else {
        state_.mode = Mode::Application;
        state_.identity = found.identity;
        state_.codeGood = found.state == fwid::CodeState::Good;
        LogMessage(log_, LOG_INFO, kTag, "Power-up: running %s (code %s)", found.identity.c_str(),
                   state_.codeGood ? "good" : "corrupt");
    }
}

// Bytes are counted under the rate they were sent at, before any noise applies.
void Instrument::PassLine(LineDirection direction, uint8_t* data, std::size_t n, uint32_t rate) {
    const LineNoise noise{faults_.noiseRate, faults_.noiseSeed};
    const bool toInstrument = direction == LineDirection::ToInstrument;
    (toInstrument ? bytesInByRate_ : bytesOutByRate_).Add(rate, n);
    // The running byte position in this direction feeds Apply, which keeps the noise reproducible
    // for a given seed; without noise it simply advances by n.
    uint64_t& index = toInstrument ? bytesIn_ : bytesOut_;
    // Written as a negation so a NaN rate also counts as no noise.
    if (!(noise.rate > 0.0)) {
        index += n;
        return;
    }
    for (std::size_t i = 0; i < n; ++i, ++index) {
        const uint8_t arrived = noise.Apply(direction, index, data[i]);
        if (arrived == data[i]) continue;
        ++(toInstrument ? noisyIn_ : noisyOut_);
        LogMessage(log_, LOG_INFO, kTag, "Noise: byte %llu %s 0x%02X arrived as 0x%02X",
                   static_cast<unsigned long long>(index), toInstrument ? "to the instrument" : "to the host",
                   data[i], arrived);
        data[i] = arrived;
    }
}

void Instrument::Cut(const std::string& after) {
    LogMessage(log_, LOG_INFO, kTag, "Power cut after %s", after.c_str());
    cut_ = true;
    cutAfter_ = after;
}

Instrument::Output Instrument::Receive(uint8_t sent, uint32_t hostRate) {
    Output result;
    if (cut_) return result;
    bool enterLoader = false, restart = false;
    if (state_.mode == Mode::Application) {
        result.replyRate = app_.rate();
        // A byte sent at a rate other than the application's arrives garbled.
        Application::Output out = app_.Receive(AsReceived(sent, hostRate, result.replyRate), state_);
        result.reply = std::move(out.reply);
        enterLoader = out.enterLoader;
        result.changed = out.changed;
        if (out.command) {
            ++commands_;
            // Numbered in the trace, so a cut can be aimed at any point of a recorded run.
            LogMessage(log_, LOG_TRACE, kTag, "Application command %d", commands_);
            // The command was carried out; its answer and whatever it would start are lost.
            if (commands_ == faults_.cutAtCommand) {
                Cut(StringPrintf("command %d", commands_));
                result.reply.clear();
                result.changed = true;
                return result;
            }
            SilenceInRestore(&result);
            if (watchCommands_) watchCommands_(commands_);
        }
    } else {
        // The loader gets the raw byte and the host's rate, since it measures or checks the rate
        // itself.
        Loader::Output out = loader_.Receive(sent, hostRate, state_.flash);
        result.replyRate = loader_.rate();
        result.reply = std::move(out.reply);
        restart = out.restart;
        result.changed = out.changed;
        if (out.infoErased) {
            // The settings live in the information memory.
            state_.settings = app_.profile().factorySettings(state_);
        }
        // A change that left the reset vector erased means no program would run, so the identity
        // is dropped.
        if (out.changed && state_.flash.ResetVectorErased()) {
            state_.identity.clear();
            state_.codeGood = false;
        }
        std::string cutAfter;
        // The && ordering means a counter grows only for its own command letter.
        if (out.command == 'X' && ++erases_ == faults_.cutAtErase) cutAfter = StringPrintf("erase %d", erases_);
        if (out.command == 'W' && ++writes_ == faults_.cutAtWrite) cutAfter = StringPrintf("write %d", writes_);
        // The vectors are committed, so the new program is whole; the power goes as the loader
        // restarts it, before the host hears anything. The next power-up runs it.
        if (out.restart && restarts_ + 1 == faults_.cutAtRestart) cutAfter = StringPrintf("restart %d", restarts_ + 1);
        if (!cutAfter.empty()) {
            Cut(cutAfter);
            result.reply.clear();
            result.changed = true;
            return result;
        }
    }
    // The reply still goes out at the rate it was asked at; whatever the host sends after it
    // meets the loader or the restarted firmware.
    if (enterLoader) {
        state_.mode = Mode::Loader;
        loader_.Start(FixedLoaderRate());
        LogMessage(log_, LOG_INFO, kTag, "Loader started by the firmware, waiting");
        result.changed = true;
    } else if (restart) {
        ++restarts_;
        // The restore-silence baseline becomes the settings at the restart, so the first command
        // afterwards is compared with them.
        if (faults_.silentInRestore != FaultOptions::RestoreSilence::Off) settingsBeforeCommand_ = state_.settings;
        // The program in flash starts as at a power-up, but the counts and the line go on.
        StartProgram(false);
        result.changed = true;
    }
    return result;
}

SimSnapshot Instrument::Snapshot() const {
    SimSnapshot snap;
    snap.cut = cut_;
    snap.loaderPhase = loader_.phase();
    snap.lineRate = ListeningRate();
    snap.erases = erases_;
    snap.writes = writes_;
    snap.restarts = restarts_;
    snap.commands = commands_;
    snap.bytesIn = bytesIn_;
    snap.bytesOut = bytesOut_;
    // All() folds in the latest rate's run that has not yet been added to the map.
    snap.bytesInByRate = bytesInByRate_.All();
    snap.bytesOutByRate = bytesOutByRate_.All();
    snap.noisyIn = noisyIn_;
    snap.noisyOut = noisyOut_;
    snap.cutAfter = cutAfter_;
    snap.state = state_;
    return snap;
}

}  // namespace sim
