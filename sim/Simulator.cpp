#include "sim/Simulator.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Text.h"
#include "firmware/Generator.h"
#include "firmware/IdentityBlock.h"
#include "sim/Announcement.h"
#include "sim/Line.h"
#include "sim/Sdi12Sensor.h"

namespace sim {

namespace {

constexpr const char* kTag = "hendle-sim";

std::string Printable(const uint8_t* data, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t c = data[i];
        if (c == '\r')
            out += "\\r";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += StringPrintf("\\x%02X", c);
    }
    return out;
}

void SleepNanos(uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

// Simulators of one process that announce themselves, numbered so that their files differ.
std::atomic<int> announcingSimulators{0};

}  // namespace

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
    s.flash = FlashModel(LayoutForFamily(typeIndex));
    fwgen::MemoryImage image = fwgen::MakeFamilyImage(typeIndex, version);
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
    s.settings = profile.initialSettings(s);
    // 120 measurements, one every quarter hour from 1 June 2024 08:00.
    for (int i = 0; i < 120; ++i) {
        int minutes = 8 * 60 + 15 * i;
        s.dataRecords.push_back(StringPrintf("2024-06-%02d %02d:%02d:00,%d.%02d,%d", 1 + minutes / 1440,
                                             minutes / 60 % 24, minutes % 60, 12 + (i * 7) % 9,
                                             (i * 37) % 100, 3000 + (i * 13) % 200));
    }
    // The clock runs 1 h 17 min 23 s behind local time, so setting it shows.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int64_t sinceEpoch2000 = static_cast<int64_t>(now) + local.tm_gmtoff - 946684800;
    s.SetClock(sinceEpoch2000 - (1 * 3600 + 17 * 60 + 23));
    *state = std::move(s);
    return 1;
}

Simulator::Simulator(SimOptions options) : options_(std::move(options)), faults_(options_.faults) {}

Simulator::~Simulator() { Stop(); }

std::string Simulator::Path() const { return pty_.Path(); }

std::string Simulator::AnnouncementPath() const {
    std::lock_guard<std::mutex> lock(mu_);
    return announced_ ? announcePath_ : std::string();
}

void Simulator::SetFaults(const FaultOptions& faults) {
    std::lock_guard<std::mutex> lock(mu_);
    faults_ = faults;
    if (app_) app_->SetSilence(faults_.silenceAt, faults_.silentLines);
}

SimSnapshot Simulator::Snapshot() const {
    std::lock_guard<std::mutex> lock(mu_);
    SimSnapshot snap;
    snap.running = running_.load();
    snap.cut = cut_;
    snap.loaderPhase = loader_.phase();
    snap.lineRate = state_.mode == Mode::Loader ? loader_.rate() : (app_ ? app_->rate() : 0);
    snap.erases = erases_;
    snap.writes = writes_;
    snap.restarts = restarts_;
    snap.commands = commands_;
    snap.bytesIn = bytesIn_;
    snap.bytesOut = bytesOut_;
    snap.bytesInByRate = bytesInByRate_;
    snap.bytesOutByRate = bytesOutByRate_;
    snap.noisyIn = noisyIn_;
    snap.noisyOut = noisyOut_;
    snap.cutAfter = cutAfter_;
    snap.lastError = lastError_;
    snap.announceError = announceError_;
    snap.state = state_;
    return snap;
}

int32_t Simulator::PrepareState(std::string* error) {
    int32_t rc = 0;
    if (!options_.statePath.empty()) {
        rc = LoadStateFile(options_.statePath, &state_, error);
        if (rc < 0) return rc;
    }
    if (rc == 0) {
        int type = FindInstrumentTypeByCode(ToUpperAscii(options_.family).c_str());
        if (type <= 0) {
            if (error) *error = "unknown family \"" + options_.family + "\"";
            return -1;
        }
        if (MakeFreshInstrument(type, options_.version, &state_, error) < 0) return -1;
        state_.battery = 80;
        state_.hardware = 'C';
        LogMessage(options_.log, LOG_INFO, kTag, "New instrument %s %s", state_.family.c_str(),
                   options_.version.c_str());
    } else {
        LogMessage(options_.log, LOG_INFO, kTag, "Instrument %s continues from %s", state_.family.c_str(),
                   options_.statePath.c_str());
    }
    if (options_.battery) state_.battery = *options_.battery;
    if (options_.hardware) state_.hardware = *options_.hardware;
    if (state_.typeIndex == kTypeDigitalSensor && (options_.sensorType || options_.sensorVersion)) {
        Sdi12Sensor current = Sdi12Sensor::FromSettings(state_.settings);
        ChooseSdi12Sensor(&state_.settings, options_.sensorType.value_or(current.type),
                          options_.sensorVersion.value_or(current.version));
    }
    app_.emplace(MakeProfile(state_.typeIndex, options_.radioLink));
    app_->SetSilence(faults_.silenceAt, faults_.silentLines);
    return 1;
}

void Simulator::PowerUp() {
    fwid::Inspection found = fwid::Inspect([this](uint32_t a) { return state_.flash.Read(a); });
    app_->Reset();
    loader_.Start();
    if (found.state == fwid::CodeState::NoProgram) {
        state_.mode = Mode::Loader;
        state_.identity.clear();
        state_.codeGood = false;
        LogMessage(options_.log, LOG_INFO, kTag, "Power-up: no program, loader waiting");
    } else {
        state_.mode = Mode::Application;
        state_.identity = found.identity;
        state_.codeGood = found.state == fwid::CodeState::Good;
        LogMessage(options_.log, LOG_INFO, kTag, "Power-up: running %s (code %s)", found.identity.c_str(),
                   state_.codeGood ? "good" : "corrupt");
    }
}

int32_t Simulator::Start(std::string* error) {
    if (running_.load()) return 1;
    std::string why;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (PrepareState(&why) < 0) {
            if (error) *error = why;
            return -1;
        }
        PowerUp();
        cut_ = false;
        cutAfter_.clear();
        erases_ = writes_ = restarts_ = commands_ = 0;
        bytesIn_ = bytesOut_ = noisyIn_ = noisyOut_ = 0;
        bytesInByRate_.clear();
        bytesOutByRate_.clear();
        // An instrument that cannot keep its state would silently forget an interrupted update.
        if (!SaveLocked()) {
            if (error) *error = lastError_;
            return -1;
        }
    }
    int32_t rc = pty_.Open(options_.portPath);
    if (rc < 0) {
        if (error) *error = pty_.error();
        return rc;
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = "pipe failed";
        pty_.Close();
        return -1;
    }
    stop_ = false;
    running_ = true;
    {
        std::lock_guard<std::mutex> lock(mu_);
        AnnounceLocked();
    }
    thread_ = std::thread([this] { Loop(); });
    return 1;
}

void Simulator::Stop() {
    if (thread_.joinable()) {
        stop_ = true;
        if (wake_[1] >= 0) {
            char c = 1;
            [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
        }
        thread_.join();
        std::lock_guard<std::mutex> lock(mu_);
        SaveLocked();
        WithdrawLocked();
    }
    running_ = false;
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    pty_.Close();
}

void Simulator::PassLineLocked(LineDirection direction, uint8_t* data, std::size_t n, uint32_t rate) {
    const LineNoise noise{faults_.noiseRate, faults_.noiseSeed};
    const bool toInstrument = direction == LineDirection::ToInstrument;
    (toInstrument ? bytesInByRate_ : bytesOutByRate_)[rate] += n;
    uint64_t& index = toInstrument ? bytesIn_ : bytesOut_;
    for (std::size_t i = 0; i < n; ++i, ++index) {
        const uint8_t arrived = noise.Apply(direction, index, data[i]);
        if (arrived == data[i]) continue;
        ++(toInstrument ? noisyIn_ : noisyOut_);
        LogMessage(options_.log, LOG_INFO, kTag, "Noise: byte %llu %s 0x%02X arrived as 0x%02X",
                   static_cast<unsigned long long>(index), toInstrument ? "to the instrument" : "to the host",
                   data[i], arrived);
        data[i] = arrived;
    }
}

void Simulator::CutLocked(const std::string& after) {
    LogMessage(options_.log, LOG_INFO, kTag, "Power cut after %s", after.c_str());
    cut_ = true;
    cutAfter_ = after;
    SaveLocked();
    // The instrument is off: a port list must not offer it any more.
    WithdrawLocked();
}

void Simulator::AnnounceLocked() {
    if (options_.announceFolder.empty() || cut_) return;
    if (announcePath_.empty()) {
        announcePath_ = options_.announceFolder + "/" + SimAnnouncementFileName(::getpid(), ++announcingSimulators);
    }
    SimAnnouncement now;
    now.pid = ::getpid();
    // The updater may run in another folder. The link itself is named, never what it points at.
    std::error_code ec;
    std::filesystem::path port = std::filesystem::absolute(Path(), ec);
    now.port = ec ? Path() : port.string();
    now.family = state_.family;
    const char* product = InstrumentTypeDisplayName(state_.typeIndex);
    now.product = product ? product : state_.family;
    // What "get -ver" would answer after the family code; the flash holds whatever the host
    // wrote, so a version the announcement cannot carry is left out rather than the instrument.
    const std::size_t space = state_.identity.find(' ');
    if (space != std::string::npos) now.version = state_.identity.substr(space + 1);
    if (!SimAnnouncementIsValid(now)) now.version.clear();
    now.radio = options_.radioLink;
    if (announced_ && *announced_ == now) return;
    std::string why;
    if (WriteAnnouncementFile(announcePath_, now, &why) < 0) {
        announceError_ = why;
        LogMessage(options_.log, LOG_ERROR, kTag, "Cannot announce the port: %s", why.c_str());
        return;
    }
    announced_ = now;
    announceError_.clear();
    LogMessage(options_.log, LOG_INFO, kTag, "Announced %s %s on %s in %s", now.family.c_str(), now.version.c_str(),
               now.port.c_str(), announcePath_.c_str());
}

void Simulator::WithdrawLocked() {
    if (!announced_) return;
    if (::unlink(announcePath_.c_str()) != 0 && errno != ENOENT) {
        LogMessage(options_.log, LOG_ERROR, kTag, "Cannot take back the announcement %s: %s", announcePath_.c_str(),
                   std::strerror(errno));
    }
    announced_.reset();
}

bool Simulator::SaveLocked() {
    if (options_.statePath.empty()) return true;
    std::string why;
    if (SaveStateFile(state_, options_.statePath, &why) < 0) {
        lastError_ = why;
        LogMessage(options_.log, LOG_ERROR, kTag, "Cannot save the state: %s", why.c_str());
        return false;
    }
    return true;
}

void Simulator::Loop() {
    // Paced bytes are timed by sleeps; the default slack of 50 us a sleep would add up to a
    // line noticeably slower than its rate over a few hundred short exchanges.
    if (options_.baudEmulation) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    uint8_t buffer[1024];
    while (!stop_.load()) {
        int n = pty_.Read(buffer, sizeof buffer, 100, wake_[0]);
        if (n <= 0) continue;
        const uint32_t hostRate = pty_.HostRate();
        {
            std::lock_guard<std::mutex> lock(mu_);
            PassLineLocked(LineDirection::ToInstrument, buffer, static_cast<std::size_t>(n), hostRate);
        }
        LogMessage(options_.log, LOG_TRACE, kTag, "rx @%u: %s", hostRate, Printable(buffer, n).c_str());
        // The bytes took their time on the line.
        if (options_.baudEmulation) SleepNanos(uint64_t(n) * ByteTimeNanos(hostRate));
        for (int i = 0; i < n && !stop_.load(); ++i) {
            if (!HandleByte(buffer[i], hostRate)) {
                running_ = false;
                return;
            }
        }
    }
}

bool Simulator::HandleByte(uint8_t sent, uint32_t hostRate) {
    std::string reply;
    uint32_t replyRate = 0;
    bool enterLoader = false, restart = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        bool changed = false;
        if (state_.mode == Mode::Application) {
            replyRate = app_->rate();
            Application::Output out = app_->Receive(AsReceived(sent, hostRate, replyRate), state_);
            reply = std::move(out.reply);
            enterLoader = out.enterLoader;
            changed = out.changed;
            if (out.command) {
                ++commands_;
                // Numbered in the trace, so a cut can be aimed at any point of a recorded run.
                LogMessage(options_.log, LOG_TRACE, kTag, "Application command %d", commands_);
                // The command was carried out; its answer and whatever it would start are lost.
                if (commands_ == faults_.cutAtCommand) {
                    CutLocked(StringPrintf("command %d", commands_));
                    return false;
                }
            }
        } else {
            Loader::Output out = loader_.Receive(sent, hostRate, state_.flash);
            replyRate = loader_.rate();
            reply = std::move(out.reply);
            restart = out.restart;
            changed = out.changed;
            if (out.infoErased) {
                // The settings live in the information memory.
                state_.settings = app_->profile().factorySettings(state_);
            }
            if (out.changed && state_.flash.ResetVectorErased()) {
                state_.identity.clear();
                state_.codeGood = false;
            }
            if (out.command == 'X' && ++erases_ == faults_.cutAtErase) {
                CutLocked(StringPrintf("erase %d", erases_));
                return false;
            }
            if (out.command == 'W' && ++writes_ == faults_.cutAtWrite) {
                CutLocked(StringPrintf("write %d", writes_));
                return false;
            }
            // The vectors are committed, so the new program is whole; the power goes as the
            // loader restarts it, before the host hears anything. The next power-up runs it.
            if (out.restart && restarts_ + 1 == faults_.cutAtRestart) {
                CutLocked(StringPrintf("restart %d", restarts_ + 1));
                return false;
            }
        }
        // The reply still goes out at the rate it was asked at; whatever the host sends after it
        // meets the loader or the restarted firmware.
        if (enterLoader) {
            state_.mode = Mode::Loader;
            loader_.Start();
            LogMessage(options_.log, LOG_INFO, kTag, "Loader started by the firmware, waiting");
            changed = true;
        } else if (restart) {
            ++restarts_;
            PowerUp();
            changed = true;
        }
        if (changed) {
            SaveLocked();
            AnnounceLocked();
        }
    }
    if (!reply.empty()) Send(reply, replyRate);
    return true;
}

void Simulator::Send(const std::string& bytes, uint32_t rate) {
    const uint32_t hostRate = pty_.HostRate();
    // An instrument that has not measured a rate yet answers at the one it heard.
    const uint32_t lineRate = rate ? rate : hostRate;
    std::string wire = bytes;
    for (char& c : wire) c = static_cast<char>(AsReceived(static_cast<uint8_t>(c), rate, hostRate));
    uint8_t* data = reinterpret_cast<uint8_t*>(wire.data());
    LogMessage(options_.log, LOG_TRACE, kTag, "tx @%u: %s", rate, Printable(data, wire.size()).c_str());
    {
        std::lock_guard<std::mutex> lock(mu_);
        PassLineLocked(LineDirection::ToHost, data, wire.size(), lineRate);
    }
    if (!options_.baudEmulation) {
        pty_.Write(data, wire.size());
        return;
    }
    auto next = std::chrono::steady_clock::now();
    auto byteTime = std::chrono::nanoseconds(ByteTimeNanos(lineRate));
    // Each byte occupies the line for its whole frame before the next can start, and the host
    // has it only once its stop bit is through.
    for (std::size_t i = 0; i < wire.size(); ++i) {
        next += byteTime;
        std::this_thread::sleep_until(next);
        pty_.Write(data + i, 1);
    }
}

}  // namespace sim
