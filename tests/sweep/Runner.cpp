#include "tests/sweep/Runner.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/Operator.h"
#include "app/UpdateRecord.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "archive/SettingsArchive.h"
#include "bsl/FileSignature.h"
#include "core/FaultHooks.h"
#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "firmware/Generator.h"
#include "platform/Signing.h"
#include "sim/Application.h"
#include "sim/Instrument.h"
#include "sim/State.h"
#include "sim/UpdateEffects.h"
#include "tests/support/UpdateChanges.h"
#include "tests/support/VirtualLine.h"

namespace sweep {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs after which an update must be done; the first run is the one with the fault.
constexpr int kReruns = 3;
// The faults that strike a step (RunReport::struck).
constexpr const char* kPowerCut = "the power cut";
constexpr const char* kOperatorStop = "the operator's stop";
// How far the instrument's clock may be from the host's after the update set it.
constexpr int64_t kClockToleranceSeconds = 5;
// Strings shorter than this say too little to tell one settings file from another.
constexpr std::size_t kShortestMark = 3;

std::string Printed(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string Shortened(const std::string& text, std::size_t most = 160) {
    std::string flat;
    for (char c : text) flat += (c == '\n' || c == '\r') ? ' ' : c;
    return flat.size() > most ? flat.substr(0, most) + "..." : flat;
}

// The settings of an instrument as leaves: "/calibration/2" -> "2 1.1120 -0.0450 sand".
std::map<std::string, json> Leaves(const json& settings) {
    std::map<std::string, json> leaves;
    const json flat = settings.flatten();
    for (const auto& [path, value] : flat.items()) leaves[path] = value;
    return leaves;
}

// What differs between the settings an instrument had and the ones it has, one line each.
std::vector<std::string> SettingsDiff(const json& before, const json& now) {
    std::vector<std::string> diff;
    const auto was = Leaves(before);
    const auto is = Leaves(now);
    for (const auto& [path, value] : was) {
        const auto it = is.find(path);
        if (it == is.end())
            diff.push_back(path + " missing (was " + Printed(value) + ")");
        else if (it->second != value)
            diff.push_back(path + " is " + Printed(it->second) + " (was " + Printed(value) + ")");
    }
    for (const auto& [path, value] : is)
        if (!was.count(path)) diff.push_back(path + " appeared (" + Printed(value) + ")");
    return diff;
}

// The texts no command can write back: the command language is ASCII lines, and an instrument's
// line editor drops control characters and every byte from 0x7F on. namesChecked: the family's
// name ("set -i") goes through the name check, which takes at most 8 characters.
std::vector<std::string> Unwritable(const json& settings, bool namesChecked) {
    std::vector<std::string> paths;
    for (const auto& [path, value] : Leaves(settings)) {
        if (!value.is_string()) continue;
        const std::string text = value.get<std::string>();
        if (std::any_of(text.begin(), text.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return b < 0x20 || b >= 0x7F;
            }) ||
            (namesChecked && path == "/name" && text.size() > kCheckedNameChars))
            paths.push_back(path);
    }
    return paths;
}

std::string Joined(const std::vector<std::string>& lines, std::size_t most = 4) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) text += (i ? "; " : "") + lines[i];
    if (lines.size() > most) text += "; and " + std::to_string(lines.size() - most) + " more";
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- The operator: answers like --yes; a script never picks among unfinished updates, a person
// ---- picks the one of the instrument in their hand

const char* EffectName(StopEffect effect) {
    switch (effect) {
        case StopEffect::NotRunning: return "not-running";
        case StopEffect::BeforeAnyChange: return "before-any-change";
        case StopEffect::LoaderStops: return "loader-stops";
        case StopEffect::TooLate: return "too-late";
    }
    return "?";
}

// Whether text names the serial number as a word of its own (not as part of a longer one).
bool NamesSerial(const std::string& text, const std::string& serial) {
    for (std::size_t at = text.find(serial); at != std::string::npos; at = text.find(serial, at + 1)) {
        const std::size_t end = at + serial.size();
        const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        const bool endsWord = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

class SweepOperator final : public Operator {
public:
    SweepOperator(VirtualLine& line, RunReport& report) : line_(line), report_(report) {}

    Updater* updater = nullptr;
    uint64_t stopAt = 0;  // the call to the operator at which the operator stops the update
    uint64_t calls = 0;
    // A person answers which unfinished update is the instrument's; else a script with --yes,
    // which never answers it.
    bool person = false;
    // The instrument of the run: where its power went is the step the update was in then.
    const sim::Instrument* device = nullptr;
    // Where the bar was put, in order (editProgress: what a test makes of each position).
    std::vector<int> progress;
    std::function<int(int position)> editProgress;
    // Sees the calls (the clean run reads the update's files at the loader's start).
    std::function<void(const std::string& status)> onStatus;

    void Tell(const std::string& text, const std::string& caption, int) override {
        report_.said.push_back(caption + ": " + text);
        Call();
    }
    bool Ask(const std::string& text, const std::string& caption) override {
        report_.said.push_back(caption + "? " + text);
        Call();
        return true;
    }
    // Answered as --yes answers it: a loss of settings is never accepted.
    bool AskLosingSettings(const std::string& text, const std::string& caption) override {
        report_.said.push_back(caption + "? " + text);
        Call();
        return false;
    }
    // The person knows the instrument in their hand: of the unfinished updates offered, they pick
    // the one they started on it (by its start time), or the one that names the serial number on
    // its label, else "none of these".
    const std::set<std::string>* myUpdates = nullptr;
    std::string label;
    int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) override {
        report_.said.push_back(caption + "? " + text);
        Call();
        // --yes never picks one.
        if (!person) return -1;
        for (std::size_t i = 0; myUpdates && i < choices.size(); ++i)
            for (const std::string& started : *myUpdates)
                if (choices[i].find(started) != std::string::npos) return static_cast<int>(i);
        for (std::size_t i = 0; !label.empty() && i < choices.size(); ++i)
            if (NamesSerial(choices[i], label)) return static_cast<int>(i);
        // Without a label to read: they remember updating this instrument here, and its record is
        // the one that is gone.
        for (std::size_t i = 0; label.empty() && myUpdates && !myUpdates->empty() && i < choices.size(); ++i)
            if (choices[i].find(kWithoutItsRecord) != std::string::npos) return static_cast<int>(i);
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i] == kNoneOfThese || choices[i] == kNoneOfTheseInLoader) return static_cast<int>(i);
        return -1;
    }
    bool PersonChooses() const override { return person; }
    void Status(const std::string& text) override {
        if (onStatus) onStatus(text);
        Call();
    }
    void Progress(int position) override {
        progress.push_back(editProgress ? editProgress(position) : position);
        Call();
    }
    // Not a step of the host's: the die and stop points stay where they were.
    void Stage(const std::string& name) override {
        NotePowerCut();
        stage_ = name;
    }
    // The power went since the last step began: the fault struck in that step.
    void NotePowerCut() {
        if (device && device->poweredOff() && report_.struck.empty()) {
            report_.struck = kPowerCut;
            report_.struckIn = StageNow();
        }
    }
    void PumpEvents() override { Call(); }
    void Instruction(const std::string&) override { Call(); }
    void Busy(bool) override { Call(); }

private:
    void Call() {
        if (stopping_) return;
        ++calls;
        line_.HostStep();
        if (stopAt != 0 && calls == stopAt && updater) {
            // Ctrl+C twice, as the command line takes it.
            stopping_ = true;
            updater->ConfirmQuit();
            const StopEffect effect = updater->RequestStop();
            report_.stopEffect = EffectName(effect);
            // A stop the update acts on strikes the step it is in; one that comes too late to
            // stop anything (the restart, the restore) strikes nothing, and the update goes on.
            if ((effect == StopEffect::BeforeAnyChange || effect == StopEffect::LoaderStops) &&
                report_.struck.empty()) {
                report_.struck = kOperatorStop;
                report_.struckIn = StageNow();
            }
            stopping_ = false;
        }
    }

    // An update names its first step as it begins: until then it is beginning the connect.
    std::string StageNow() const { return stage_.empty() ? UpdateStepName(UpdateStep::Connect) : stage_; }

    VirtualLine& line_;
    RunReport& report_;
    bool stopping_ = false;
    std::string stage_;  // the step the update is in, as its last Stage() named it
};

// ---- The instruments of a scenario ----

struct Unit {
    std::string name;
    std::unique_ptr<sim::Instrument> device;
    json settingsBefore;
    std::vector<std::string> dataBefore;
    // What its settings are after an erase of the information memory, as leaves.
    std::map<std::string, json> factoryLeaves;
    // Where it holds a text the command language cannot carry back; its update must never begin.
    std::vector<std::string> unwritable;
    // Where it holds a text longer than its new firmware keeps (sim::Variant::keepsShorterFrom):
    // the update ends done, telling those it could not write back (status::update::kSettingsRefused).
    std::vector<std::string> refusable;
    // Its flash, mode and firmware before the scenario's first run.
    std::map<uint32_t, std::vector<uint8_t>> flashBefore;  // its flash's used blocks
    std::string identityBefore;
    // The file this scenario damaged for it: kept as long as its settings are not back.
    std::string damagedFile;
    // The scenario deleted its settings file: a copy kept is no longer to be had.
    bool copyDeleted = false;
    // The start times of the updates its runs recorded, as the updater shows them.
    std::set<std::string> updatesStarted;
    // A person runs its updates and answers which unfinished update it is (a bench where someone
    // reads the labels); else a line controller's script does, with --yes.
    bool person = false;
    // Its last run, and whether anything happened in the scenario since (another run, a damage).
    const RunReport* lastRun = nullptr;
    uint64_t changesAfterLastRun = 0;
};

struct Snapshot {
    json settings;
    std::vector<std::string> data;
    std::string identity;
    bool codeGood = false;
    sim::Mode mode = sim::Mode::Application;
    int erases = 0, writes = 0, restarts = 0, commands = 0;
};

Snapshot Take(const sim::Instrument& device) {
    const sim::InstrumentState& s = device.state();
    const sim::Instrument::Counts c = device.CountsNow();
    return {s.settings, s.dataRecords, s.identity, s.codeGood, s.mode, c.erases, c.writes, c.restarts, c.commands};
}

bool FamilyUpdates(const Family& family) {
    InstrumentTypeInfo info{};
    ParseVersionString((family.code + " " + family.oldVersion).c_str(), &info);
    return info.supported != 0;
}

// The settings an update leaves in its settings file, as paths into the simulated instrument's
// settings: the strings a file of this family was seen to hold on a clean update. A file holds an
// instrument's settings when it holds that instrument's strings at these paths.
struct FamilyFacts {
    std::vector<std::string> markPaths;
    Points points;
};

// The family's firmware file as TI-Text: made once per process and family.
const std::string& FirmwareText(const Family& family) {
    static std::mutex mutex;
    static std::map<std::string, std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = texts.find(family.code);
    if (it == texts.end())
        it = texts.emplace(family.code, fwgen::ToTiText(fwgen::MakeFamilyImage(family.type, family.newVersion))).first;
    return it->second;
}

class World {
public:
    World(const Family& family, const RunnerOptions& options)
        : family_(family), options_(options), line_(options.linePath) {
        std::string pattern = (fs::temp_directory_path() / "hendle-sweep.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        work_ = (fs::path(root_) / "work").string();
        other_ = (fs::path(root_) / "other").string();
        fs::create_directories(work_);
        fs::create_directories(other_);
        line_.Install();
        if (family_.type != kTypeHendle) {
            firmware_ = (fs::path(root_) / (family_.code + " " + family_.newVersion + ".txt")).string();
            std::ofstream(firmware_, std::ios::binary) << FirmwareText(family_);
        }
        // What an update does to the instrument besides its firmware is the instrument's story,
        // not the updater's table's.
        const sim::UpdateEffects effects = sim::UpdateEffectsOf(family_.code);
        eraseData_ = effects.erasesData;
        setClock_ = effects.setsClock;
        product_ = InstrumentTypeDisplayName(family_.type);
    }
    // The scenario's wall clock starts at utc (before any instrument is made).
    void StartClockAt(int64_t utc) {
        line_.SetWallClock(utc);
        clockFrom_ = utc;
    }

    ~World() {
        line_.Plug(nullptr);
        line_.Uninstall();
        std::error_code ec;
        if (!options_.keepFolder && !root_.empty()) fs::remove_all(root_, ec);
    }

    const std::string& Work() const { return work_; }
    const std::string& Other() const { return other_; }
    const std::string& Root() const { return root_; }
    VirtualLine& Line() { return line_; }
    std::vector<std::string>& Violations() { return violations_; }
    // Reports stay where they are while runs are added.
    const std::deque<RunReport>& Runs() const { return runs_; }
    std::string SettingsFile(const std::string& folder) const { return folder + "/" + product_ + ".settings.txt"; }
    std::string RecordFile(const std::string& folder) const { return folder + "/" + product_ + ".update.txt"; }
    void SetMarks(std::vector<std::string> paths) { markPaths_ = std::move(paths); }

    // A new instrument of the family: as the simulator makes one (drawn null), or drawn from the
    // scenario's seed, with none of avoid's values.
    Unit& AddUnit(const std::string& name, std::optional<uint64_t> drawn, const json* avoid = nullptr,
                  const std::function<void(json&)>& edit = nullptr) {
        sim::InstrumentState state;
        std::string error;
        sim::MakeFreshInstrument(family_.type, family_.oldVersion, &state, &error);
        auto unit = std::make_unique<Unit>();
        unit->name = name;
        sim::Variant variant;
        if (drawn) {
            variant = DrawVariant(*drawn);
            // One first instrument in six of the command language's families is updated to a
            // firmware that keeps its texts shorter than the old one did.
            if (!avoid && !sim::IsSimulatedLogger(family_.type) && (*drawn ^ 0x53686F72746572ull) % 6 == 0)
                variant.keepsShorterFrom = static_cast<uint32_t>(sim::VersionNumber(family_.newVersion));
            DrawnInstrument d = DrawInstrument(family_, state, variant, *drawn, options_.values, avoid);
            // A second instrument is one the update can carry: the scenario is about the first.
            for (uint64_t again = 1; avoid && !d.unwritable.empty(); ++again)
                d = DrawInstrument(family_, state, variant, *drawn + again, options_.values, avoid);
            if (edit) edit(d.settings);
            d.unwritable = Unwritable(d.settings, !sim::IsSimulatedLogger(family_.type));
            state.settings = d.settings;
            unit->unwritable = d.unwritable;
            if (variant.keepsShorterFrom)
                for (const auto& [path, value] : Leaves(d.settings))
                    if (value.is_string() && value.get<std::string>().size() > sim::kShorterTextChars)
                        unit->refusable.push_back(path);
            descriptions_.push_back(name + ": " + Describe(d, options_.values));
        }
        unit->settingsBefore = state.settings;
        unit->dataBefore = state.dataRecords;
        unit->factoryLeaves = Leaves(sim::MakeProfile(family_.type).factorySettings(state));
        unit->flashBefore = state.flash.UsedBlocks();
        unit->identityBefore = state.identity;
        unit->device = std::make_unique<sim::Instrument>(std::move(state), false, nullptr, variant);
        unit->device->PowerUp();
        units_.push_back(std::move(unit));
        return *units_.back();
    }

    const std::vector<std::string>& Descriptions() const { return descriptions_; }
    const RunnerOptions& Options() const { return options_; }

    // One run of the updater on unit's instrument with the working folder, the first faults of
    // the run on the instrument, and the host's death or the operator's stop at a step.
    RunReport& Run(Unit& unit, const std::string& folder, const sim::FaultOptions& faults = {}, uint64_t dieAt = 0,
                   uint64_t stopAt = 0, const std::function<void(SweepOperator&)>& setup = nullptr,
                   const Command& command = {}) {
        line_.Plug(unit.device.get());
        if (unit.device->poweredOff()) {
            // After a cut the operator switches the instrument on again.
            unit.device->SetFaults(faults);
            unit.device->PowerUp();
        } else {
            unit.device->SetFaults(faults);
        }
        const Snapshot start = Take(*unit.device);
        runs_.push_back(RunReport{});
        RunReport& report = runs_.back();
        report.instrument = unit.name;
        report.folder = folder == work_ ? "work" : "other";
        report.command = command;
        report.person = unit.person;
        const std::size_t number = runs_.size();
        report.number = number;
        SweepOperator op(line_, report);
        op.stopAt = stopAt;
        op.person = unit.person;
        op.device = unit.device.get();
        if (options_.editProgress)
            op.editProgress = [this, number](int position) { return options_.editProgress(number, position); };
        op.myUpdates = &unit.updatesStarted;
        op.label = Label(unit);
        if (setup) setup(op);
        line_.DieAtStep(dieAt);
        // Where the host can die between two file operations (the last removals of a finished
        // update) counts as one of its steps, so "die" scenarios die there too.
        struct DeathBetweenFileOperations {
            explicit DeathBetweenFileOperations(VirtualLine& line) {
                faulthook::SetDeathHandler([&line](faulthook::DeathPoint) { line.HostStep(); });
            }
            ~DeathBetweenFileOperations() { faulthook::SetDeathHandler(nullptr); }
        } deathBetweenFileOperations(line_);
        try {
            UpdaterOptions options;
            options.workFolder = folder;
            options.rep = family_.type != kTypeHendle;
            // A script is told the way on in the command line's words, a person in the window's.
            options.frontEnd = report.person ? FrontEndKind::Window : FrontEndKind::CommandLine;
            options.trustedKeys = trustedKeys_;
            options.requireSigned = requireSigned_;
            Updater updater(&op, options);
            if (updater.log) updater.log->clock = [this] { return static_cast<std::time_t>(line_.WallSeconds()); };
            op.updater = &updater;
            if (!firmware_.empty()) {
                const int32_t opened = updater.OpenFirmwareFile(firmware_);
                if (opened != 1) {
                    if (!fileRefusalExpected_)
                        violations_.push_back("the sweep could not open its firmware file " + firmware_);
                    report.result = opened;
                    return report;
                }
                if (fileRefusalExpected_)
                    Violate("the firmware file " + firmware_ + ", changed or renamed after it was signed, was loaded");
            }
            UpdateRequest request;
            request.port = line_.Path();
            request.finishSerial = command.finishSerial;
            request.finishRecord = command.finishRecord;
            report.result = updater.timerStartTimer(request);
            op.updater = nullptr;
            report.ended = true;
            report.last = updater.LastResult();
            if (options_.editResult) options_.editResult(number, report.last);
        } catch (const HostDied&) {
            report.hostDied = true;
        }
        op.NotePowerCut();
        report.operatorCalls = op.calls;
        // The scenario's folder differs from run to run of the sweep; what is said in it does not.
        for (std::string& said : report.said)
            for (std::size_t at = said.find(root_); at != std::string::npos; at = said.find(root_, at))
                said.replace(at, root_.size(), "<scenario>");
        line_.DieAtStep(0);
        if (line_.HostDead()) line_.Revive();
        const Snapshot end = Take(*unit.device);
        // The counts start again at a power-up (a cut ends them).
        const bool counted = end.erases >= start.erases && end.writes >= start.writes && end.commands >= start.commands;
        report.erases = counted ? end.erases - start.erases : end.erases;
        report.writes = counted ? end.writes - start.writes : end.writes;
        report.restarts = counted ? end.restarts - start.restarts : end.restarts;
        report.commands = counted ? end.commands - start.commands : end.commands;
        Check(unit, folder, report, start, end);
        CheckWords(unit, folder, report, start, end, op.progress, faults.noiseRate > 0 ||
                                                                      faults.silentInRestore != sim::FaultOptions::RestoreSilence::Off);
        NoteNewRecords(unit);
        unit.lastRun = &report;
        unit.changesAfterLastRun = ++changes_;
        return report;
    }

    // The serial number on the instrument's label: the one it had at the start.
    static std::string Label(const Unit& unit) {
        return sim::SerialNumberOf(unit.settingsBefore);
    }

    // A record no unit has started yet was started by this unit's last run.
    void NoteNewRecords(Unit& unit) {
        for (const std::string& folder : {work_, other_})
            for (const FoundRecord& f : FindUpdateRecords(folder)) {
                if (f.status < 0) continue;
                const std::string started = RecordStartedText(f.record);
                bool known = false;
                for (const auto& u : units_) known = known || u->updatesStarted.count(started);
                if (!known) unit.updatesStarted.insert(started);
            }
    }

    // The command that does what a run's result says: the same command again, with the arguments
    // its plan names when it names some (they take the place of any the run was given). After
    // exit 5, the same command exactly: that is what 5 says. A host that died said nothing: the
    // same command again. A window has no arguments to add.
    static Command NextCommand(const Unit& unit, const RunReport* previous) {
        if (unit.person || !previous) return {};
        if (!previous->ended || previous->last.exitStatus == kExitRunAgain) return previous->command;
        const NextRunPlan& plan = previous->last.next;
        if (!plan.FinishArguments().empty()) return {plan.finishSerial, plan.finishRecord};
        return previous->command;
    }

    // Only a person can say which unfinished update the instrument is: none of the arguments can.
    static bool OnlyAPersonCanChoose(const RunReport& r) {
        return r.ended && !r.person && r.last.next.start == NextStart::AskWhose && !r.last.next.sameCommandFinishes &&
               r.last.next.FinishArguments().empty();
    }

    // Reruns that do what the way on says until the update is done. strict: they must finish it;
    // otherwise they may also stop, the same way each time, without touching the flash. Where the
    // way on leaves the choice of the update to a person (no argument can name it), a person
    // takes over the reruns.
    void Rerun(Unit& unit, const std::string& folder, bool strict, int most = kReruns) {
        if (unit.lastRun && Done(unit, *unit.lastRun)) return;
        std::vector<const RunReport*> reruns;
        for (int i = 0; i < most; ++i) {
            const RunReport* previous = unit.lastRun;
            // Whether this rerun follows the previous run directly, with nothing done in between.
            const bool direct = previous && unit.changesAfterLastRun == changes_;
            if (previous && OnlyAPersonCanChoose(*previous)) unit.person = true;
            const RunReport& r = Run(unit, folder, {}, 0, 0, nullptr, NextCommand(unit, previous));
            reruns.push_back(&r);
            if (direct && previous->ended) CheckRerunAfter(unit, *previous, r);
            if (Done(unit, r)) return;
        }
        const RunReport& last = *reruns.back();
        const std::string ending = Ending(last);
        if (strict) {
            Violate(std::to_string(most) + " reruns doing what the way on said did not finish the update of " +
                    unit.name + ": the last ended with " + ending);
            return;
        }
        if (reruns.size() >= 2) {
            // The same command, answered the same way, stops the same way.
            const RunReport& before = *reruns[reruns.size() - 2];
            if (before.command == last.command && before.person == last.person &&
                (before.result != last.result || Captions(before) != Captions(last)))
                Violate("plain reruns of " + unit.name + " neither finish nor stop the same way: " + Ending(before) +
                        ", then " + ending);
        }
        if (last.erases || last.writes || last.restarts)
            Violate("plain reruns of " + unit.name + " keep working on its flash without finishing (" +
                    std::to_string(last.erases) + " erases, " + std::to_string(last.writes) + " writes): " + ending);
    }

    // A run that said the same command (5), or the command with the arguments it named (6),
    // finishes the update, and the next run was exactly that: it finished the update, or met a
    // fault of its own.
    //
    // And it finished because it could know whose update it was: the plan it made at its start,
    // from the files and the instrument as the run before left them, was to finish that update by
    // itself (5) or the one its arguments named (6). A rerun that had to ask, with nobody to
    // answer, or found no unfinished update at all, finished by luck if it finished.
    void CheckRerunAfter(const Unit& unit, const RunReport& previous, const RunReport& r) {
        const int exit = previous.last.exitStatus;
        if ((exit != kExitRunAgain && exit != kExitRunWithArguments) || !r.struck.empty()) return;
        const std::string said = exit == kExitRunAgain
                                     ? "exit 5 (the same command finishes the update)"
                                     : "exit 6 (the command with " + previous.last.next.FinishArguments() +
                                           " finishes the update)";
        const std::string rerun =
            RunName(r) + ", " +
            (r.command.Text().empty() ? std::string("the command without arguments") : "with " + r.command.Text());
        const std::string planned = PlannedAtStart(r);
        if (!planned.empty()) Violate(RunName(previous) + " gave " + said + ", but " + rerun + ", " + planned);
        if (Done(unit, r)) return;
        Violate(RunName(previous) + " gave " + said + ", but " + rerun + ", ended with " + Ending(r));
    }

    // What was wrong with the plan a rerun made at its start, when it was not to finish one update
    // it could tell was the instrument's (or a person chose); empty when nothing was, or the run
    // ended before it could plan.
    static std::string PlannedAtStart(const RunReport& r) {
        if (!r.ended) return {};
        if (!r.last.planAtStart)
            return r.last.endedIn == UpdateStep::Connect && r.result != 1 ? std::string()
                                                                           : "found no unfinished update to finish";
        const NextRunPlan& plan = *r.last.planAtStart;
        if (plan.start == NextStart::Finish || (plan.start == NextStart::AskWhose && r.person)) return {};
        if (plan.start == NextStart::AskWhose) return "had to ask whose update the instrument is, with nobody to answer";
        return "found none of the unfinished updates to be the instrument's and planned to start anew";
    }

    void Violate(const std::string& text) { violations_.push_back(text); }

    // From now on only signed firmware files load: the family's file is signed by a key of a
    // trusted keys folder, then, as how says, changed in one digit or renamed to another version
    // (its signature with it), which must be refused before anything happens.
    void SignFirmware(SignedFile how) {
        if (firmware_.empty()) return;
        const std::string keys = (fs::path(root_) / "keys").string();
        fs::create_directories(keys);
        PublicKey pub;
        SecretKey secret;
        pub.name = secret.name = "sweep-maker";
        if (!GenerateEd25519Key(&pub.key, &secret.seed)) {
            Violate("the sweep could not make a signing key");
            return;
        }
        std::ofstream(keys + "/" + pub.name + kPublicKeySuffix, std::ios::binary) << PublicKeyFileText(pub);
        SignatureFile signature;
        signature.keyName = pub.name;
        signature.keyId = KeyId(pub);
        signature.facts = FactsOfFile(ReadFile(firmware_), firmware_);
        if (!SignEd25519(secret.seed, SignedMessage(signature.facts), &signature.signature)) {
            Violate("the sweep could not sign " + firmware_);
            return;
        }
        std::ofstream(firmware_ + kSignatureSuffix, std::ios::binary) << SignatureFileText(signature);
        trustedKeys_ = keys;
        requireSigned_ = true;
        if (how == SignedFile::Changed) {
            // One hex digit of the program's middle, the file still a whole TI-Text file.
            std::string text = ReadFile(firmware_);
            for (std::size_t at = text.size() / 2; at < text.size(); ++at)
                if (std::isxdigit(static_cast<unsigned char>(text[at]))) {
                    text[at] = text[at] == '0' ? '1' : '0';
                    break;
                }
            std::ofstream(firmware_, std::ios::binary | std::ios::trunc) << text;
            fileRefusalExpected_ = true;
        } else if (how == SignedFile::Renamed) {
            const std::string renamed = (fs::path(root_) / (family_.code + " 9.99.txt")).string();
            std::error_code ec;
            fs::rename(firmware_, renamed, ec);
            fs::rename(firmware_ + kSignatureSuffix, renamed + kSignatureSuffix, ec);
            firmware_ = renamed;
            fileRefusalExpected_ = true;
        }
    }

    // After a refused file: nothing on the instrument changed.
    void CheckUntouched(const Unit& unit, const std::string& why) {
        const Snapshot s = Take(*unit.device);
        std::vector<std::string> changed;
        for (const std::string& d : SettingsDiff(unit.settingsBefore, s.settings)) changed.push_back("setting " + d);
        if (s.identity != unit.identityBefore || s.mode != sim::Mode::Application) changed.push_back("its firmware");
        if (s.erases || s.writes || s.restarts) changed.push_back("its flash");
        if (s.data != unit.dataBefore) changed.push_back("its stored data");
        if (!changed.empty()) Violate(why + ", but " + Joined(changed) + " changed");
    }

    // The unit's update is done: updated, or, where its new firmware keeps some of its texts
    // shorter, ended with those told (the only end a run can come to then).
    static bool Done(const Unit& unit, const RunReport& r) {
        return r.result == 1 || (!unit.refusable.empty() && r.result == status::update::kSettingsRefused);
    }

    // Damages one of the update's own files in the working folder as the scenario says.
    void Damage(Unit& unit, const FileDamage& damage) {
        ++changes_;
        const std::string path = damage.file == FileDamage::File::Settings ? SettingsFile(work_) : RecordFile(work_);
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            runs_.push_back(RunReport{});
            runs_.back().instrument = "-";
            runs_.back().said.push_back("(nothing to damage: " + path + " does not exist)");
            return;
        }
        if (damage.how == FileDamage::How::Unreadable) {
            // Nothing changes on the disk: the next run's first read of the file fails, as on a
            // share or a disk that fails a moment. The fault is the run's thread's, and taken
            // back after its reruns.
            faulthook::FailFileOperations(damage.file == FileDamage::File::Settings ? faulthook::FileFault::ReadSettings
                                                                                     : faulthook::FileFault::ReadRecord,
                                          std::max(1, damage.at));
            return;
        }
        std::string text = ReadFile(path);
        switch (damage.how) {
            case FileDamage::How::Truncate: text.resize(text.size() / 2); break;
            case FileDamage::How::Undigested: {
                // A file saved before files carried a digest, then cut short.
                const std::size_t at = text.find("digest=\"");
                if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
                text.resize(text.size() / 2);
                break;
            }
            case FileDamage::How::DigestLine: {
                // The digest line's key changed, its value whole: damage, never a file from before digests.
                const std::size_t at = text.find("digest=\"");
                if (at != std::string::npos) text[at + 5] = 'd';
                break;
            }
            case FileDamage::How::Unreadable: break;
            case FileDamage::How::Flip:
                if (!text.empty()) text[(static_cast<std::size_t>(damage.at) - 1) % text.size()] ^= 0x01;
                break;
            case FileDamage::How::Empty: text.clear(); break;
            case FileDamage::How::Delete: break;
        }
        if (damage.how == FileDamage::How::Delete) {
            fs::remove(path, ec);
            // The scenario itself took the only copy away: no run can be blamed for it.
            if (damage.file == FileDamage::File::Settings) unit.copyDeleted = true;
        } else {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            // Only the settings file holds settings: a damaged record holds none to keep.
            if (damage.file == FileDamage::File::Settings) unit.damagedFile = path;
        }
    }

private:
    static std::string Captions(const RunReport& r) {
        std::string captions;
        for (const std::string& s : r.said) captions += s.substr(0, s.find(':')) + "|";
        return captions;
    }

    static std::string Ending(const RunReport& r) {
        if (r.hostDied) return "the host's death";
        std::string last = r.said.empty() ? "no message" : Shortened(r.said.back());
        std::string ending = "status " + std::to_string(r.result) + " after \"" + last + "\"";
        if (r.ended) ending += " (exit " + std::to_string(r.last.exitStatus) + ")";
        return ending;
    }

    static std::string RunName(const RunReport& r) {
        return "run " + std::to_string(r.number) + " (" + r.instrument + ")";
    }

    std::string Expected() const { return family_.code + " " + family_.newVersion; }

    // The checks after every run, on the instrument of the run and on every other one.
    // The unit's update in folder is on record as one that may have changed the instrument: the
    // next run finishes it from its saved settings.
    static bool OnRecordAsChanging(const Unit& unit, const std::string& folder) {
        for (const FoundRecord& f : FindUpdateRecords(folder))
            if (f.status >= 0 && StageMayHaveChangedInstrument(f.record.stage) &&
                (f.record.serialNumber.empty() || f.record.serialNumber == Label(unit)))
                return true;
        return false;
    }

    void Check(Unit& unit, const std::string& folder, const RunReport& report, const Snapshot& start,
               const Snapshot& end) {
        const std::string run = "run " + std::to_string(runs_.size()) + " (" + unit.name + ")";
        if (report.result == 1) CheckUpdated(unit, run, end);
        if (report.result == status::update::kSettingsRefused) CheckRefused(unit, run, report, end);
        // A run that never reached the loader changed no setting, unless its record says the
        // instrument is being readied for the loader (what a family needs for it is undone by
        // the restore that the next run makes).
        const bool loaderWork =
            report.erases || report.writes || report.restarts || OnRecordAsChanging(unit, folder);
        if (!loaderWork && SettingsDiff(unit.settingsBefore, start.settings).empty()) {
            const auto diff = SettingsDiff(start.settings, end.settings);
            if (!diff.empty())
                Violate(run + " changed settings without ever starting the loader: " + Joined(diff));
        }
        if (report.stopEffect == "before-any-change") {
            std::vector<std::string> changed = SettingsDiff(start.settings, end.settings);
            if (end.identity != start.identity) changed.push_back("firmware " + end.identity);
            if (end.data != start.data) changed.push_back("stored data");
            if (end.mode != start.mode) changed.push_back(std::string("mode ") + sim::ModeName(end.mode));
            if (!changed.empty())
                Violate(run + " was stopped before any change, but the instrument changed: " + Joined(changed));
        }
        if (!unit.unwritable.empty()) CheckNeverUpdated(unit, run, report, end);
        for (const auto& other : units_) CheckNoForeignSettings(*other);
        for (const auto& other : units_) CheckCopyKept(*other, run);
        CheckHistory(unit, folder, run, report);
    }

    // What the run says of itself (its result), against what the sweep knows: where the fault
    // struck, the bar, the exit status and what the instrument is left as.
    // answersLost: the run met line noise, or an instrument that fell silent.
    void CheckWords(const Unit& unit, const std::string& folder, const RunReport& report, const Snapshot& start,
                    const Snapshot& end, const std::vector<int>& progress, bool answersLost) {
        const std::string run = RunName(report);
        // The bar never goes back while the update runs; a run that failed clears it as it ends
        // (and the host may die after that, in the failure's last words).
        for (std::size_t i = 1; i < progress.size(); ++i) {
            if (progress[i] >= progress[i - 1]) continue;
            const bool cleared = (report.hostDied || report.result < 0) &&
                                 std::all_of(progress.begin() + static_cast<std::ptrdiff_t>(i), progress.end(),
                                             [](int p) { return p == 0; });
            if (!cleared)
                Violate(run + "'s progress went back from " + std::to_string(progress[i - 1]) + " to " +
                        std::to_string(progress[i]));
            break;
        }
        // A host that died left no result to read.
        if (!report.ended) return;
        const UpdateResult& r = report.last;

        // Where the fault struck. A power cut strikes the step the update was in when the power
        // went: from then on nothing the update asks is answered, so that step cannot end well.
        // A stop the update acts on (before any change, or the loader's) strikes the step it was
        // asked in. Both are checked only where they ended the run: a cut after the last command
        // that matters, or a stop too late to stop anything, leave an update that goes on to its
        // end. The host's death ends the run with no result (as kill -9 would), and line noise
        // strikes no one step, so neither has a step to name.
        if (!report.struckIn.empty() && !Done(unit, report) && UpdateStepName(r.endedIn) != report.struckIn)
            Violate(run + " ended in step \"" + UpdateStepName(r.endedIn) + "\", but " + report.struck +
                    " struck in step \"" + report.struckIn + "\"");

        // The exit status says what the plan says.
        const int exit = r.exitStatus;
        const std::string exitText = "exit " + std::to_string(exit);
        if ((report.result == 1) != (exit == kExitUpdated))
            Violate(run + " ended with status " + std::to_string(report.result) + " and " + exitText);
        const std::string arguments = r.next.FinishArguments();
        if (exit == kExitRunAgain && (!r.next.sameCommandFinishes || !arguments.empty()))
            Violate(run + " gave exit 5, but its plan says " +
                    (arguments.empty() ? std::string("the same command does not finish the update")
                                       : "the command needs " + arguments));
        if (exit == kExitRunWithArguments) {
            if (arguments.empty())
                Violate(run + " gave exit 6, but its plan names no arguments");
            else if (r.next.sameCommandFinishes)
                Violate(run + " gave exit 6, but its plan says the same command finishes the update");
            else if (Command{r.next.finishSerial, r.next.finishRecord} == report.command)
                Violate(run + " gave exit 6 naming " + arguments + ", which it was run with");
            // A cut takes the answer of the command it follows, a silence the answers of those it
            // swallows, and noise may garble one: what those commands did, the run cannot know (a
            // serial number written back, or not; written, but never read back), so its plan must
            // allow for the worse, and naming the arguments is right even where the instrument
            // turns out to show whose it is. That they finish it is checked by the rerun.
            else if (report.struck != kPowerCut && !answersLost && FinishesWithout(unit, folder, report.command))
                Violate(run + " gave exit 6 naming " + arguments + ", but the same command without them finishes the update");
        }
        if ((exit == kExitRunAgain || exit == kExitRunWithArguments) &&
            (r.outcome == UpdateOutcome::Updated || r.state == InstrumentState::Unchanged ||
             r.state == InstrumentState::Updated))
            Violate(run + " gave " + exitText + ", but says it left the instrument " + InstrumentStateName(r.state));

        // A run that says it left the instrument unchanged did.
        if (r.state == InstrumentState::Unchanged) {
            std::vector<std::string> changed = SettingsDiff(start.settings, end.settings);
            if (end.identity != start.identity || end.codeGood != start.codeGood)
                changed.push_back("it runs \"" + end.identity + "\" (code " + (end.codeGood ? "good" : "not good") + ")");
            if (end.data != start.data) changed.push_back("its stored data");
            if (end.mode != start.mode && !unit.device->poweredOff())
                changed.push_back(std::string("it waits in its ") + sim::ModeName(end.mode));
            if (!changed.empty())
                Violate(run + " says it left the instrument unchanged, but " + Joined(changed));
        }
    }

    // The command a run was given, run again without the arguments that run named, by a script
    // on copies of the instrument and of the working folder's update files: whether it finishes
    // the update. Nothing of it stays.
    bool FinishesWithout(const Unit& unit, const std::string& folder, const Command& command) {
        const fs::path trial = fs::path(root_) / "trial";
        std::error_code ec;
        fs::remove_all(trial, ec);
        fs::create_directories(trial, ec);
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code fileEc;
            // The log and the history are not the update's files.
            if (!it->is_regular_file(fileEc) || name.find(".errors.") != std::string::npos ||
                name.rfind(kArchiveFileName, 0) == 0)
                continue;
            fs::copy_file(it->path(), trial / name, fileEc);
        }
        sim::Instrument copy(*unit.device);
        copy.SetFaults({});
        if (copy.poweredOff()) copy.PowerUp();
        line_.Plug(&copy);
        RunReport report;
        SweepOperator op(line_, report);
        int32_t result = 0;
        try {
            UpdaterOptions options;
            options.workFolder = trial.string();
            options.rep = family_.type != kTypeHendle;
            options.trustedKeys = trustedKeys_;
            options.requireSigned = requireSigned_;
            Updater updater(&op, options);
            if (updater.log) updater.log->clock = [this] { return static_cast<std::time_t>(line_.WallSeconds()); };
            if (firmware_.empty() || updater.OpenFirmwareFile(firmware_) == 1) {
                UpdateRequest request;
                request.port = line_.Path();
                request.finishSerial = command.finishSerial;
                request.finishRecord = command.finishRecord;
                result = updater.timerStartTimer(request);
            }
        } catch (const HostDied&) {
        }
        if (line_.HostDead()) line_.Revive();
        line_.Plug(nullptr);
        fs::remove_all(trial, ec);
        return result == 1;
    }

    // An instrument holding a text the command language cannot carry back: its settings could not
    // all be written again, so no run may begin its update. Each stops before the loader (the
    // operator, asked whether to lose the setting, says no) and leaves it exactly as it was.
    void CheckNeverUpdated(const Unit& unit, const std::string& run, const RunReport& report, const Snapshot& end) {
        std::vector<std::string> changed;
        if (report.result == 1) changed.push_back("the run reported success");
        if (report.erases || report.writes || report.restarts)
            changed.push_back("the loader erased or wrote its flash (" + std::to_string(report.erases) + " erases, " +
                              std::to_string(report.writes) + " writes)");
        for (const std::string& d : SettingsDiff(unit.settingsBefore, end.settings)) changed.push_back("setting " + d);
        if (end.identity != unit.identityBefore || end.mode != sim::Mode::Application || !end.codeGood)
            changed.push_back("it runs \"" + end.identity + "\" (" + sim::ModeName(end.mode) + ")");
        if (unit.device->state().flash.UsedBlocks() != unit.flashBefore) changed.push_back("its flash");
        if (end.data != unit.dataBefore) changed.push_back("its stored data");
        if (!changed.empty())
            Violate(run + " worked on an instrument holding a text it cannot write back (" + Joined(unit.unwritable) +
                    "): " + Joined(changed));
    }

    // The update history is never left damaged, whatever step the host died at; a success is on
    // it as one; and no instrument's entry holds settings that only another instrument had.
    void CheckHistory(const Unit& unit, const std::string& folder, const std::string& run, const RunReport& report) {
        const std::string path = folder + "/" + kArchiveFileName;
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            if (report.result == 1) Violate(run + " updated the instrument, but left no update history");
            return;
        }
        // A history no run has touched since it was last read whole reads the same: only a
        // success must find its own entry there.
        const std::string seen = HistoryFingerprint(path);
        if (report.result != 1 && historyRead_[folder] == seen) return;
        ArchiveStatus status;
        std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(path, &status);
        std::vector<ArchiveEntry> entries;
        if (archive) status = archive->History(HistoryQuery{}, &entries);
        if (!status.ok()) {
            Violate(run + " left an update history that cannot be read: " + ArchiveErrorText(status.error) + " (" +
                    status.detail + ")");
            return;
        }
        historyRead_[folder] = seen;
        if (report.result == 1) {
            const bool onIt = !entries.empty() && entries.front().outcome == "updated" &&
                              entries.front().serialNumber == SerialOf(unit);
            if (!onIt) Violate(run + " updated the instrument, but its history entry does not say so");
        }
        for (const ArchiveEntry& e : entries) {
            if (e.settings.empty() || e.serialNumber.empty()) continue;
            for (const auto& owner : units_) {
                if (SerialOf(*owner) != e.serialNumber) continue;
                for (const auto& other : units_) {
                    if (other.get() == owner.get()) continue;
                    for (const std::string& mark : MarksOf(*other))
                        if (e.settings.find("\"" + mark + "\"") != std::string::npos &&
                            !HasMark(*owner, mark)) {
                            const std::string text = "the history keeps " + other->name + "'s setting \"" + mark +
                                                     "\" as " + owner->name + "'s";
                            if (std::find(violations_.begin(), violations_.end(), text) == violations_.end())
                                Violate(text);
                        }
                }
            }
        }
    }

    // The history's files as they stand (the database, its write-ahead log and its journal: size
    // and time of the last change), and the instruments its entries are checked against.
    std::string HistoryFingerprint(const std::string& path) const {
        std::string print = std::to_string(units_.size());
        for (const std::string& file : {path, path + "-wal", path + "-journal"}) {
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            const auto time = ec ? fs::file_time_type{} : fs::last_write_time(file, ec);
            print += "|" + (ec ? std::string("-") : std::to_string(size) + ":" +
                                                       std::to_string(time.time_since_epoch().count()));
        }
        return print;
    }

    // The serial number the instrument reports, wherever its family keeps it (a digital sensor
    // in its SDI-12 identity).
    static std::string SerialOf(const Unit& unit) {
        const json& s = unit.settingsBefore;
        if (s.contains("sdi12") && s["sdi12"].contains("serial_number") && s["sdi12"]["serial_number"].is_string())
            return s["sdi12"]["serial_number"].get<std::string>();
        return Label(unit);
    }

    // The values that tell the unit's settings file from another's: its texts at the paths a
    // settings file holds, where they are plain enough to be found in one as they are.
    std::vector<std::string> MarksOf(const Unit& unit) const {
        std::vector<std::string> marks;
        const json flat = unit.settingsBefore.flatten();
        for (const std::string& path : markPaths_) {
            if (!flat.contains(path) || !flat[path].is_string()) continue;
            const std::string text = flat[path].get<std::string>();
            const std::size_t host = HostChars(family_, path);
            const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
            });
            if (plain && text.size() >= kShortestMark && (host == 0 || text.size() <= host)) marks.push_back(text);
        }
        return marks;
    }

    bool HasMark(const Unit& unit, const std::string& mark) const {
        const std::vector<std::string> own = MarksOf(unit);
        return std::find(own.begin(), own.end(), mark) != own.end();
    }

    // The texts its new firmware keeps shorter hold their first kShorterTextChars characters; the
    // update said which it could not write back, and every other setting is as before.
    void CheckRefused(const Unit& unit, const std::string& run, const RunReport& report, const Snapshot& s) {
        if (unit.refusable.empty()) {
            Violate(run + " said the instrument would not take settings back, but it keeps every text whole");
            return;
        }
        json expected = AfterUpdate(unit, s.settings);
        for (const std::string& path : unit.refusable) {
            const json::json_pointer at(path);
            if (expected.contains(at))
                expected[at] = expected[at].get<std::string>().substr(0, sim::kShorterTextChars);
        }
        std::vector<std::string> wrong;
        for (const std::string& d : SettingsDiff(expected, s.settings)) wrong.push_back("setting " + d);
        if (std::none_of(report.said.begin(), report.said.end(),
                         [](const std::string& s) { return s.rfind("Settings Not Taken Back", 0) == 0; }))
            wrong.push_back("it did not say so");
        CheckUpdatedBut(unit, run, s, wrong, "said the instrument would not take some settings back");
    }

    void CheckUpdated(const Unit& unit, const std::string& run, const Snapshot& s) {
        std::vector<std::string> wrong;
        for (const std::string& d : SettingsDiff(AfterUpdate(unit, s.settings), s.settings))
            wrong.push_back("setting " + d);
        CheckUpdatedBut(unit, run, s, wrong, "reported success");
    }

    // The rest of an updated instrument: its firmware, data and clock.
    void CheckUpdatedBut(const Unit& unit, const std::string& run, const Snapshot& s, std::vector<std::string> wrong,
                         const std::string& what) {
        if (s.mode != sim::Mode::Application || s.identity != Expected() || !s.codeGood)
            wrong.push_back("it runs \"" + s.identity + "\" (" + sim::ModeName(s.mode) + ", code " +
                            (s.codeGood ? "good" : "not good") + "), not " + Expected());
        if (eraseData_ && !s.data.empty())
            wrong.push_back("its " + std::to_string(s.data.size()) + " data records were not erased");
        if (!eraseData_ && s.data != unit.dataBefore) wrong.push_back("its data records changed");
        if (setClock_) {
            // Set to this computer's local time in the zone's offset of the moment it was set:
            // where the scenario crossed a change of daylight saving, that of either side.
            const int64_t now = sim::HostSeconds();
            const int64_t clock = unit.device->state().ClockNow();
            int64_t off = clock - sim::HostLocalSeconds();
            const int64_t offBefore = off + sim::ZoneOffsetAt(now) - sim::ZoneOffsetAt(clockFrom_);
            if (std::llabs(offBefore) < std::llabs(off)) off = offBefore;
            if (std::llabs(off) > kClockToleranceSeconds)
                wrong.push_back("its clock is " + std::to_string(off) + " s off");
        }
        if (!wrong.empty()) Violate(run + " " + what + ", but " + Joined(wrong));
    }

    // No instrument holds a setting that only another instrument of the scenario had.
    void CheckNoForeignSettings(const Unit& unit) {
        const auto mine = Leaves(unit.settingsBefore);
        const auto now = Leaves(unit.device->state().settings);
        for (const auto& other : units_) {
            if (other.get() == &unit) continue;
            for (const auto& [path, value] : Leaves(other->settingsBefore)) {
                const auto it = now.find(path);
                if (it == now.end() || it->second != value) continue;
                const auto own = mine.find(path);
                if (own != mine.end() && own->second == value) continue;
                // What an erase leaves on every instrument is nobody's.
                const auto factory = unit.factoryLeaves.find(path);
                if (factory != unit.factoryLeaves.end() && factory->second == value) continue;
                const std::string text = "instrument " + unit.name + " holds " + other->name + "'s setting " + path +
                                         " (" + Printed(value) + ")";
                if (std::find(violations_.begin(), violations_.end(), text) == violations_.end()) Violate(text);
            }
        }
    }

    // The settings an update of the unit must leave on it: its own, with the changes an update
    // makes on purpose.
    json AfterUpdate(const Unit& unit, const json& now) const {
        return updatechanges::SettingsAfterUpdate(family_.code, unit.settingsBefore, now);
    }

    // While an instrument's settings are not all back on it, some settings file still holds them.
    void CheckCopyKept(const Unit& unit, const std::string& run) {
        const json& now = unit.device->state().settings;
        if (SettingsDiff(unit.settingsBefore, now).empty() || SettingsDiff(AfterUpdate(unit, now), now).empty())
            return;
        const std::vector<std::string> marks = MarksOf(unit);
        if (marks.empty()) return;
        std::error_code ec;
        if (!unit.damagedFile.empty() && fs::exists(unit.damagedFile, ec)) return;
        if (unit.copyDeleted) return;
        for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!it->is_regular_file(ec) || name.find(".settings") == std::string::npos) continue;
            const std::string text = ReadFile(it->path());
            bool all = true;
            for (const std::string& m : marks) all = all && text.find("\"" + m + "\"") != std::string::npos;
            if (all) return;
        }
        const std::string text = "after " + run + ", the settings of " + unit.name +
                                 " are not on it, and no settings file holds them any more";
        if (std::find(violations_.begin(), violations_.end(), text) == violations_.end()) Violate(text);
    }

    Family family_;
    RunnerOptions options_;
    VirtualLine line_;
    std::string root_, work_, other_, firmware_, product_;
    bool eraseData_ = false, setClock_ = false;
    int64_t clockFrom_ = VirtualLine::kEpoch;  // the wall clock at the scenario's start
    // Only signed firmware files load (SignFirmware): the keys folder, and whether the file is
    // one that must be refused.
    std::string trustedKeys_;
    bool requireSigned_ = false;
    bool fileRefusalExpected_ = false;
    std::vector<std::string> markPaths_;
    std::vector<std::unique_ptr<Unit>> units_;
    std::vector<std::string> violations_;
    std::deque<RunReport> runs_;
    std::vector<std::string> descriptions_;
    // Each working folder's history fingerprint when it was last read whole (HistoryFingerprint).
    std::map<std::string, std::string> historyRead_;
    // Counts every run and every damage: a rerun follows a run directly when none came between.
    uint64_t changes_ = 0;
};

sim::FaultOptions CutFaults(const CutPoint& cut) {
    sim::FaultOptions f;
    switch (cut.at) {
        case CutPoint::At::Erase: f.cutAtErase = cut.n; break;
        case CutPoint::At::Write: f.cutAtWrite = cut.n; break;
        case CutPoint::At::Restart: f.cutAtRestart = cut.n; break;
        case CutPoint::At::Command: f.cutAtCommand = cut.n; break;
        case CutPoint::At::None: break;
    }
    return f;
}

// What a clean update's restore did, command by command: whether a command wrote the serial
// number back (it is blank once the loader erased the information memory), and whether one
// changed a setting after the restart.
struct RestoreWatch {
    std::string label;
    json seen;
    bool serialWritten = false, changed = false;

    sim::FaultOptions::RestoreSilence Silence() const {
        using RestoreSilence = sim::FaultOptions::RestoreSilence;
        return serialWritten ? RestoreSilence::AtSerialNumber : changed ? RestoreSilence::AtFirstChange : RestoreSilence::Off;
    }
};

std::shared_ptr<RestoreWatch> WatchTheRestore(Unit& unit) {
    auto watch = std::make_shared<RestoreWatch>();
    watch->label = sim::SerialNumberOf(unit.settingsBefore);
    sim::Instrument& device = *unit.device;
    watch->seen = device.state().settings;
    device.WatchCommands([&device, w = watch.get()](int) {
        const json& now = device.state().settings;
        if (device.CountsNow().restarts > 0) {
            w->serialWritten = w->serialWritten || (!w->label.empty() && sim::SerialNumberOf(now) == w->label &&
                                                    sim::SerialNumberOf(w->seen) != w->label);
            w->changed = w->changed || now != w->seen;
        }
        w->seen = now;
    });
    return watch;
}

// A clean update of the family, once per process and family: where its points fall and what
// its settings file holds.
FamilyFacts Learn(const Family& family, const RunnerOptions& options) {
    FamilyFacts facts;
    World world(family, options);
    Unit& unit = world.AddUnit("A", std::nullopt);
    std::string settingsText;
    Points& p = facts.points;
    const std::shared_ptr<RestoreWatch> restore = WatchTheRestore(unit);
    const RunReport& r = world.Run(unit, world.Work(), {}, 0, 0, [&](SweepOperator& op) {
        op.onStatus = [&](const std::string& status) {
            if (settingsText.empty() && status.rfind("Starting the firmware loader", 0) == 0)
                settingsText = ReadFile(world.SettingsFile(world.Work()));
        };
    });
    unit.device->WatchCommands(nullptr);
    p.restoreSilence = restore->Silence();
    const sim::SimSnapshot s = unit.device->Snapshot();
    // The points are those of an update that reached the loader, even when it then ended short of
    // success (that failure is the plain case's violation; its points still need visiting).
    p.updates = r.result == 1 || s.erases > 0;
    p.commands = s.commands;
    p.erases = s.erases;
    p.writes = s.writes;
    p.restarts = s.restarts;
    p.steps = world.Line().Steps();
    p.events = r.operatorCalls;
    const json flat = unit.settingsBefore.flatten();
    for (const auto& [path, value] : flat.items())
        if (value.is_string() && value.get<std::string>().size() >= kShortestMark &&
            settingsText.find("\"" + value.get<std::string>() + "\"") != std::string::npos)
            facts.markPaths.push_back(path);
    return facts;
}

std::mutex gFactsMutex;
std::map<std::string, FamilyFacts> gFacts;

const FamilyFacts& Facts(const Family& family, const RunnerOptions& options) {
    {
        std::lock_guard<std::mutex> lock(gFactsMutex);
        const auto it = gFacts.find(family.code);
        if (it != gFacts.end()) return it->second;
    }
    FamilyFacts facts = Learn(family, options);
    std::lock_guard<std::mutex> lock(gFactsMutex);
    return gFacts.emplace(family.code, std::move(facts)).first->second;
}

}  // namespace

std::string Command::Text() const {
    if (finishSerial.empty() && finishRecord.empty()) return {};
    return FinishArgumentText(finishSerial, finishRecord);
}

Outcome RunScenario(const Scenario& s, const RunnerOptions& options) {
    Outcome outcome;
    const Family* family = FindFamily(s.family);
    if (!family) {
        outcome.violations.push_back("no family " + s.family);
        return outcome;
    }
    const FamilyFacts& facts = Facts(*family, options);
    World world(*family, options);
    world.SetMarks(facts.markPaths);
    const uint64_t seed = ScenarioSeed(s);
    world.StartClockAt(ScenarioStart(seed));
    Unit& a = world.AddUnit("A", seed, nullptr, options.editSettings);
    // Plain runs must finish the update: one of a family its checks accept, of an instrument whose
    // settings can all be written back.
    const bool updates = FamilyUpdates(*family) && a.unwritable.empty();
    switch (s.kind) {
        case Kind::Plain: {
            const RunReport& r = world.Run(a, world.Work());
            if (updates && !World::Done(a, r)) world.Violate("a plain update failed: status " + std::to_string(r.result));
            if (!FamilyUpdates(*family) && r.result == 1) world.Violate("an instrument its checks refuse was updated");
            break;
        }
        case Kind::Cut:
            world.Run(a, world.Work(), CutFaults(s.cut));
            world.Rerun(a, world.Work(), updates);
            break;
        case Kind::Die:
            world.Run(a, world.Work(), {}, s.step);
            world.Rerun(a, world.Work(), updates);
            break;
        case Kind::Stop:
            world.Run(a, world.Work(), {}, 0, s.step);
            world.Rerun(a, world.Work(), updates);
            break;
        case Kind::Noise: {
            sim::FaultOptions f;
            f.noiseRate = s.noiseRate;
            f.noiseSeed = s.seed;
            world.Run(a, world.Work(), f);
            world.Rerun(a, world.Work(), updates);
            break;
        }
        case Kind::Damage:
            world.Run(a, world.Work(), CutFaults(s.cut));
            world.Damage(a, s.damage);
            // A read that fails a few times is read again within the run: the first rerun finishes
            // the update as after the cut alone. One that always fails stops each run the same
            // way, with nothing lost.
            if (s.damage.how == FileDamage::How::Unreadable && s.damage.at != FileDamage::kEveryRead)
                world.Rerun(a, world.Work(), updates, 1);
            else
                world.Rerun(a, world.Work(), false);
            faulthook::FailFileOperations(faulthook::FileFault::ReadSettings, 0);
            faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, 0);
            break;
        case Kind::Silent: {
            sim::FaultOptions f;
            f.silentInRestore = facts.points.restoreSilence;
            f.silentCommands = s.silence.commands;
            f.silenceCarriesOut = s.silence.carriedOut;
            world.Run(a, world.Work(), f);
            world.Rerun(a, world.Work(), updates);
            break;
        }
        case Kind::Second: {
            world.Run(a, world.Work(), CutFaults(s.cut));
            Unit& b = world.AddUnit("B", seed ^ 0x42, &a.settingsBefore);
            // Two instruments on one bench: the person there reads their labels.
            b.person = true;
            if (s.second == SecondInstrument::Loader) {
                // Its own update broke off elsewhere: it waits in its loader, its settings erased.
                sim::FaultOptions f;
                f.cutAtWrite = 1;
                world.Run(b, world.Other(), f);
            }
            world.Run(b, world.Work());
            world.Rerun(b, world.Work(), false, 2);
            world.Rerun(a, world.Work(), false);
            break;
        }
        case Kind::Signed: {
            world.SignFirmware(s.signedFile);
            const RunReport& r = world.Run(a, world.Work());
            if (s.signedFile == SignedFile::Good) {
                if (updates && !World::Done(a, r))
                    world.Violate("a signed file's update failed: status " + std::to_string(r.result));
            } else {
                if (r.result != status::update::kSignatureRefused)
                    world.Violate("a file changed or renamed after signing ended with status " +
                                  std::to_string(r.result) + ", not refused for its signature");
                world.CheckUntouched(a, "a firmware file changed or renamed after signing was refused");
            }
            break;
        }
    }
    outcome.violations = world.Violations();
    outcome.runs.assign(world.Runs().begin(), world.Runs().end());
    outcome.transcriptHash = world.Line().TranscriptHash();
    outcome.instruments = world.Descriptions();
    if (options.keepFolder) outcome.folder = world.Root();
    return outcome;
}

int64_t ScenarioStart(uint64_t seed) {
    constexpr int64_t kSpringForward = 1774746000;  // 2026-03-29 01:00:00 UTC
    constexpr int64_t kFallBack = 1792890000;       // 2026-10-25 01:00:00 UTC
    if (seed % 4 != 0) return VirtualLine::kEpoch;
    return ((seed >> 2) % 2 ? kFallBack : kSpringForward) - 1 - static_cast<int64_t>((seed >> 3) % 150);
}

Points CountPoints(const Family& family) { return Facts(family, RunnerOptions{}).points; }

std::vector<Scenario> EveryScenario(const Family& family, const Points& p) {
    std::vector<Scenario> all;
    auto add = [&](Scenario s) {
        s.family = family.code;
        all.push_back(s);
    };
    add(Scenario{});
    // A family loaded from a file (all but the reader, which carries its image).
    if (family.type != kTypeHendle)
        for (SignedFile how : {SignedFile::Good, SignedFile::Changed, SignedFile::Renamed}) {
            Scenario s;
            s.kind = Kind::Signed;
            s.signedFile = how;
            add(s);
        }
    for (uint64_t step = 1; step <= p.steps; ++step) {
        Scenario s;
        s.kind = Kind::Die;
        s.step = step;
        add(s);
    }
    for (uint64_t event = 1; event <= p.events; ++event) {
        Scenario s;
        s.kind = Kind::Stop;
        s.step = event;
        add(s);
    }
    if (!p.updates) return all;
    auto cuts = [&](CutPoint::At at, int count) {
        for (int n = 1; n <= count; ++n) {
            Scenario s;
            s.kind = Kind::Cut;
            s.cut = {at, n};
            add(s);
        }
    };
    cuts(CutPoint::At::Command, p.commands);
    cuts(CutPoint::At::Erase, p.erases);
    cuts(CutPoint::At::Write, p.writes);
    cuts(CutPoint::At::Restart, p.restarts);
    if (p.restoreSilence != sim::FaultOptions::RestoreSilence::Off)
        for (bool carriedOut : {false, true})
            for (int commands : {1, 3, Silence::kUntilNextRun}) {
                Scenario s;
                s.kind = Kind::Silent;
                s.silence = {carriedOut, commands};
                add(s);
            }
    for (double rate : {0.0005, 0.003, 0.02}) {
        for (uint64_t seed = 1; seed <= 10; ++seed) {
            Scenario s;
            s.kind = Kind::Noise;
            s.noiseRate = rate;
            s.seed = seed;
            add(s);
        }
    }
    // The stages an update's files stand for: the loader started (information memory erased),
    // the upload, the new firmware in with its settings blank, and the restore.
    std::vector<CutPoint> stages = {{CutPoint::At::Erase, 1},
                                    {CutPoint::At::Write, std::max(1, p.writes / 2)},
                                    {CutPoint::At::Restart, 1},
                                    {CutPoint::At::Command, std::max(1, p.commands - 2)}};
    for (const CutPoint& cut : stages) {
        for (auto file : {FileDamage::File::Settings, FileDamage::File::Record}) {
            for (auto how : {FileDamage::How::Truncate, FileDamage::How::Delete, FileDamage::How::Empty,
                             FileDamage::How::Undigested, FileDamage::How::DigestLine, FileDamage::How::Unreadable}) {
                Scenario s;
                s.kind = Kind::Damage;
                s.cut = cut;
                s.damage = {file, how, 0};
                add(s);
            }
            for (int reads : {3, FileDamage::kEveryRead}) {
                Scenario s;
                s.kind = Kind::Damage;
                s.cut = cut;
                s.damage = {file, FileDamage::How::Unreadable, reads};
                add(s);
            }
            for (int at = 1; at <= 600; at += 23) {
                Scenario s;
                s.kind = Kind::Damage;
                s.cut = cut;
                s.damage = {file, FileDamage::How::Flip, at};
                add(s);
            }
        }
        for (auto second : {SecondInstrument::Healthy, SecondInstrument::Loader}) {
            Scenario s;
            s.kind = Kind::Second;
            s.cut = cut;
            s.second = second;
            add(s);
        }
    }
    return all;
}

}  // namespace sweep
