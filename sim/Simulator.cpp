#include "sim/Simulator.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Text.h"
#include "sim/Announcement.h"
#include "sim/Line.h"

namespace sim {

namespace {

constexpr const char* kTag = "hendle-sim";
// The line time one wake-up of a sender at the line rate covers.
constexpr std::chrono::nanoseconds kLineSlice{5000000};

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

// Simulators of one process that announce themselves, numbered so that their files differ.
std::atomic<int> announcingSimulators{0};

}  // namespace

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
    if (instrument_) instrument_->SetFaults(faults_);
}

SimSnapshot Simulator::Snapshot() const {
    std::lock_guard<std::mutex> lock(mu_);
    SimSnapshot snap;
    if (instrument_) snap = instrument_->Snapshot();
    snap.running = running_.load();
    snap.lastError = lastError_;
    snap.announceError = announceError_;
    return snap;
}

int32_t Simulator::PrepareState(InstrumentState* state, std::string* error) {
    int32_t rc = 0;
    if (!options_.statePath.empty()) {
        rc = LoadStateFile(options_.statePath, state, error);
        if (rc < 0) return rc;
    }
    if (rc == 0) {
        int type = FindInstrumentTypeByCode(ToUpperAscii(options_.family).c_str());
        if (type <= 0) {
            if (error) *error = "unknown family \"" + options_.family + "\"";
            return -1;
        }
        if (MakeFreshInstrument(type, options_.version, state, error) < 0) return -1;
        state->battery = 80;
        state->hardware = 'C';
        LogMessage(options_.log, LOG_INFO, kTag, "New instrument %s %s", state->family.c_str(),
                   options_.version.c_str());
    } else {
        LogMessage(options_.log, LOG_INFO, kTag, "Instrument %s continues from %s", state->family.c_str(),
                   options_.statePath.c_str());
    }
    ApplyHardwareOptions({options_.battery, options_.hardware, options_.sensorType, options_.sensorVersion}, state);
    return 1;
}

int32_t Simulator::Start(std::string* error) {
    if (running_.load()) return 1;
    std::string why;
    {
        std::lock_guard<std::mutex> lock(mu_);
        InstrumentState state;
        if (PrepareState(&state, &why) < 0) {
            if (error) *error = why;
            return -1;
        }
        instrument_.emplace(std::move(state), options_.radioLink, options_.log, options_.variant);
        instrument_->SetFaults(faults_);
        instrument_->PowerUp();
        sentBytes_ = 0;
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

void Simulator::AnnounceLocked() {
    if (options_.announceFolder.empty() || !instrument_ || instrument_->poweredOff()) return;
    if (announcePath_.empty()) {
        announcePath_ = options_.announceFolder + "/" + SimAnnouncementFileName(::getpid(), ++announcingSimulators);
    }
    SimAnnouncement now;
    now.pid = ::getpid();
    // The updater may run in another folder. The link itself is named, never what it points at.
    std::error_code ec;
    std::filesystem::path port = std::filesystem::absolute(Path(), ec);
    now.port = ec ? Path() : port.string();
    const InstrumentState& state = instrument_->state();
    now.family = state.family;
    const char* product = InstrumentTypeDisplayName(state.typeIndex);
    now.product = product ? product : state.family;
    // What "get -ver" would answer after the family code; the flash holds whatever the host
    // wrote, so a version the announcement cannot carry is left out rather than the instrument.
    const std::size_t space = state.identity.find(' ');
    if (space != std::string::npos) now.version = state.identity.substr(space + 1);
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
    if (options_.statePath.empty() || !instrument_) return true;
    std::string why;
    if (SaveStateFile(instrument_->state(), options_.statePath, &why) < 0) {
        lastError_ = why;
        LogMessage(options_.log, LOG_ERROR, kTag, "Cannot save the state: %s", why.c_str());
        return false;
    }
    return true;
}

void Simulator::Loop() {
    // Paced bytes are timed by sleeps; the default slack of 50 us a sleep would add up to a
    // line noticeably slower than its rate over a few hundred short exchanges.
    if (options_.baudEmulation || options_.variant.pacing.paced) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    uint8_t buffer[1024];
    while (!stop_.load()) {
        int n = pty_.Read(buffer, sizeof buffer, 100, wake_[0]);
        if (n <= 0) continue;
        const uint32_t hostRate = pty_.HostRate();
        {
            std::lock_guard<std::mutex> lock(mu_);
            instrument_->PassLine(LineDirection::ToInstrument, buffer, static_cast<std::size_t>(n), hostRate);
        }
        LogMessage(options_.log, LOG_TRACE, kTag, "rx @%u: %s", hostRate, Printable(buffer, n).c_str());
        // The bytes took their time on the line, from when it was free for them.
        if (options_.baudEmulation) {
            receivedThrough_ = std::max(receivedThrough_, std::chrono::steady_clock::now()) +
                               std::chrono::nanoseconds(uint64_t(n) * ByteTimeNanos(hostRate));
            std::this_thread::sleep_until(receivedThrough_);
        }
        for (int i = 0; i < n && !stop_.load(); ++i) {
            if (!HandleByte(buffer[i], hostRate)) {
                running_ = false;
                return;
            }
        }
    }
}

bool Simulator::HandleByte(uint8_t sent, uint32_t hostRate) {
    Instrument::Output out;
    {
        std::lock_guard<std::mutex> lock(mu_);
        out = instrument_->Receive(sent, hostRate);
        if (out.changed) SaveLocked();
        if (instrument_->poweredOff()) {
            // The instrument is off: a port list must not offer it any more.
            WithdrawLocked();
            return false;
        }
        if (out.changed) AnnounceLocked();
    }
    if (!out.reply.empty()) Send(out.reply, out.replyRate);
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
        instrument_->PassLine(LineDirection::ToHost, data, wire.size(), lineRate);
    }
    const ReplyPacing& pacing = options_.variant.pacing;
    if (!options_.baudEmulation && !pacing.paced) {
        pty_.Write(data, wire.size());
        return;
    }
    auto next = std::chrono::steady_clock::now();
    auto byteTime = std::chrono::nanoseconds(options_.baudEmulation ? ByteTimeNanos(lineRate) : 0);
    if (!pacing.paced) {
        // At the line rate alone the bytes go out a slice at a time: one wake-up for every
        // kLineSlice of line time, each slice handed over once its last stop bit is through, so
        // the rate over a slice is kept exactly and many instruments at once cost little.
        const std::size_t perSlice =
            std::max<std::size_t>(1, static_cast<std::size_t>(kLineSlice / std::max(byteTime, std::chrono::nanoseconds(1))));
        for (std::size_t i = 0; i < wire.size(); i += perSlice) {
            const std::size_t n = std::min(perSlice, wire.size() - i);
            next += byteTime * static_cast<int64_t>(n);
            std::this_thread::sleep_until(next);
            pty_.Write(data + i, n);
        }
        return;
    }
    AnswerGaps gaps(pacing, &sentBytes_);
    // Each byte occupies the line for its whole frame before the next can start, and the host
    // has it only once its stop bit is through; a paced instrument waits its gap before each.
    for (std::size_t i = 0; i < wire.size(); ++i) {
        next += byteTime + std::chrono::nanoseconds(gaps.Next());
        std::this_thread::sleep_until(next);
        pty_.Write(data + i, 1);
    }
}

}  // namespace sim
