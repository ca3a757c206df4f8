/*
 * Plays a serial device on a pseudo-terminal so a host under test can open path_. The test queues
 * steps (expect, wait for, send, pause, silence, line rate) and Whenever rules under mutex_ while
 * a background thread runs them. Each tick, Run reads what the host wrote into received_ (only
 * while draining_ is set), answers matching rules and lets Advance move current_ through the
 * steps. Waiters block on changed_, which is notified on new bytes and on every step outcome.
 * Diagnostic reports the steps, rules and all received bytes.
 */
#include "tests/support/ScriptedPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Maps a termios speed constant to its rate. Any unlisted constant gives 0, which no ExpectBaud
// rate can match.
uint32_t RateOf(speed_t speed) {
    static const struct {
        speed_t constant;
        uint32_t rate;
    } kRates[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
        {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
        {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& r : kRates)
        if (r.constant == speed) return r.rate;
    return 0;
}

// The longest the peer tries to hand bytes to a host that does not read them.
constexpr int kSendLimitMs = 2000;
// How long the peer's thread sleeps at most between looks at its script.
constexpr int kTickMs = 2;

}  // namespace

std::string ShowBytes(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                }
        }
    }
    return out;
}

// Throws runtime_error if any part of the setup fails, closing the descriptors already opened. The
// thread is started last, once every descriptor it uses is ready.
ScriptedPeer::ScriptedPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw std::runtime_error("posix_openpt failed");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        throw std::runtime_error("cannot set up the pseudo-terminal");
    }
    path_ = name;
    // Held open for the peer's whole life: with no slave open, master reads fail with EIO each
    // time the host closes the port. Raw at once, or the line discipline echoes our own answers.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
        throw std::runtime_error("cannot open the pseudo-terminal slave");
    }
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    int flags = fcntl(master_, F_GETFL);
    // A non-blocking master lets reads and WriteAll return at once instead of hanging on a silent
    // or full line.
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

// stop_ is set under the lock so Run sees it at its next check. The thread is joined before the
// descriptors close, so it never touches a closed one.
ScriptedPeer::~ScriptedPeer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    ::close(slave_);
    ::close(master_);
}

ScriptedPeer::Step ScriptedPeer::MakeStep(Kind kind, std::string_view bytes, int ms) {
    Step step;
    step.kind = kind;
    step.bytes = std::string(bytes);
    step.ms = ms;
    return step;
}

// The builders append under the lock while the thread may already be running, so a script can grow
// as it executes. Each returns *this for chaining.
ScriptedPeer& ScriptedPeer::Expect(std::string_view bytes, int timeoutMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(MakeStep(Kind::Expect, bytes, timeoutMs));
    return *this;
}

ScriptedPeer& ScriptedPeer::WaitFor(std::string_view bytes, int timeoutMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(MakeStep(Kind::WaitFor, bytes, timeoutMs));
    return *this;
}

ScriptedPeer& ScriptedPeer::Send(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(MakeStep(Kind::Send, bytes, 0));
    return *this;
}

ScriptedPeer& ScriptedPeer::Pause(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(MakeStep(Kind::Pause, {}, ms));
    return *this;
}

ScriptedPeer& ScriptedPeer::ExpectSilence(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(MakeStep(Kind::Silence, {}, ms));
    return *this;
}

ScriptedPeer& ScriptedPeer::ExpectBaud(uint32_t baud, int timeoutMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    Step step = MakeStep(Kind::Baud, {}, timeoutMs);
    step.baud = baud;
    steps_.push_back(step);
    return *this;
}

ScriptedPeer& ScriptedPeer::Whenever(std::string_view trigger, std::string_view reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A rule only answers what arrives after it was made.
    rules_.push_back({std::string(trigger), std::string(reply), received_.size(), 0});
    return *this;
}

int ScriptedPeer::RuleHits(size_t rule) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An index past the rules gives 0.
    return rule < rules_.size() ? rules_[rule].hits : 0;
}

// While draining is off, Run reads nothing. The host's bytes wait in the pseudo-terminal, but
// timed steps still advance.
void ScriptedPeer::SetDraining(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = on;
}

bool ScriptedPeer::WaitDone(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return failed_ || current_ >= steps_.size(); });
    // True only when every step ran without failure. A timeout or a failed step gives false.
    return !failed_ && current_ >= steps_.size();
}

bool ScriptedPeer::Ok() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
}

std::string ScriptedPeer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool ScriptedPeer::WaitReceived(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}

uint32_t ScriptedPeer::HostBaud() const {
    // The master reports the settings the host made on the slave.
    termios tio{};
    // Returns 0 when the attributes cannot be read or the rate is not in the table.
    if (tcgetattr(master_, &tio) != 0) return 0;
    return RateOf(cfgetospeed(&tio));
}

std::string ScriptedPeer::Describe(const Step& step) const {
    char buf[64];
    switch (step.kind) {
        case Kind::Expect:
            std::snprintf(buf, sizeof buf, "\" within %d ms", step.ms);
            return "expect \"" + ShowBytes(step.bytes) + buf;
        case Kind::WaitFor:
            std::snprintf(buf, sizeof buf, "\" within %d ms", step.ms);
            return "wait for \"" + ShowBytes(step.bytes) + buf;
        case Kind::Send:
            return "send \"" + ShowBytes(step.bytes) + "\"";
        case Kind::Pause:
            std::snprintf(buf, sizeof buf, "pause %d ms", step.ms);
            return buf;
        case Kind::Silence:
            std::snprintf(buf, sizeof buf, "expect silence for %d ms", step.ms);
            return buf;
        case Kind::Baud:
            std::snprintf(buf, sizeof buf, "expect line rate %u within %d ms", step.baud, step.ms);
            return buf;
    }
    return {};
}

std::string ScriptedPeer::Diagnostic() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = failed_ ? "script FAILED\n" : (current_ >= steps_.size() ? "script met\n" : "script unfinished\n");
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        out += "  step " + std::to_string(i + 1) + ": " + Describe(s) + ": ";
        // Each step shows its outcome. The current step shows "running" unless the script failed,
        // and later steps show "not run".
        if (!s.outcome.empty())
            out += s.outcome;
        else
            out += i == current_ && !failed_ ? "running" : "not run";
        out += "\n";
    }
    for (size_t i = 0; i < rules_.size(); ++i) {
        out += "  rule " + std::to_string(i + 1) + ": whenever \"" + ShowBytes(rules_[i].trigger) +
               "\" answer \"" + ShowBytes(rules_[i].reply) + "\": " + std::to_string(rules_[i].hits) +
               " times\n";
    }
    out += "  received (" + std::to_string(received_.size()) + " bytes): \"" + ShowBytes(received_) + "\"\n";
    return out;
}

// Loops over partial writes. On EAGAIN or EINTR it waits up to kTickMs for the master to become
// writable, and it gives up kSendLimitMs after the first attempt. A host that takes 100 bytes and
// then stops yields "the host took only 100 bytes in 2000 ms".
bool ScriptedPeer::WriteAll(std::string_view bytes, std::string* error) {
    const long long deadline = NowMs() + kSendLimitMs;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *error = std::string("write failed: ") + std::strerror(errno);
            return false;
        }
        if (NowMs() >= deadline) {
            *error = "the host took only " + std::to_string(done) + " bytes in " +
                     std::to_string(kSendLimitMs) + " ms";
            return false;
        }
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, kTickMs);
    }
    return true;
}

// Called with the lock held after each read. Every occurrence of a trigger is counted and answered
// once, and write errors are ignored. An empty trigger is skipped.
void ScriptedPeer::ApplyRules() {
    for (Rule& rule : rules_) {
        if (rule.trigger.empty()) continue;
        for (;;) {
            size_t at = received_.find(rule.trigger, rule.searchFrom);
            if (at == std::string::npos) {
                // A trigger may be cut between two reads: keep its possible start in view.
                size_t keep = rule.trigger.size() - 1;
                if (received_.size() > keep && received_.size() - keep > rule.searchFrom)
                    rule.searchFrom = received_.size() - keep;
                break;
            }
            // The search resumes past the match, so the same bytes are never counted twice.
            rule.searchFrom = at + rule.trigger.size();
            ++rule.hits;
            std::string error;
            WriteAll(rule.reply, &error);
        }
    }
}

// Runs steps in order for as long as they finish within this call. It returns when a step needs
// more time or bytes, or when one fails. failed_ then stays set and no later step runs.
void ScriptedPeer::Advance(std::unique_lock<std::mutex>& lock) {
    while (!failed_ && current_ < steps_.size()) {
        Step& s = steps_[current_];
        const long long now = NowMs();
        // A value of -1 marks a step not yet looked at, so its timeout counts from its first look
        // rather than from when it was queued.
        if (stepStartMs_ < 0) stepStartMs_ = now;
        const long long elapsed = now - stepStartMs_;
        // fresh holds the bytes that no earlier Expect or WaitFor step has consumed.
        const std::string_view fresh = std::string_view(received_).substr(cursor_);
        bool done = false;
        std::string failure;

        switch (s.kind) {
            case Kind::Expect: {
                size_t n = std::min(fresh.size(), s.bytes.size());
                // Only the prefix that has arrived so far is compared, so a mismatch fails at once
                // without waiting. Expecting "OK\r", fresh "OX" fails, while fresh "O" waits until
                // the timeout.
                if (fresh.substr(0, n) != std::string_view(s.bytes).substr(0, n)) {
                    failure = "got \"" + ShowBytes(fresh.substr(0, s.bytes.size())) + "\" instead";
                } else if (n == s.bytes.size()) {
                    cursor_ += n;
                    done = true;
                } else if (elapsed > s.ms) {
                    failure = "timed out after " + std::to_string(elapsed) + " ms with only \"" +
                              ShowBytes(fresh) + "\"";
                }
                break;
            }
            case Kind::WaitFor: {
                // Discards any bytes before the match and consumes up to its end.
                size_t at = fresh.find(s.bytes);
                if (at != std::string_view::npos) {
                    cursor_ += at + s.bytes.size();
                    done = true;
                } else if (elapsed > s.ms) {
                    failure = "timed out after " + std::to_string(elapsed) + " ms; meanwhile \"" +
                              ShowBytes(fresh) + "\"";
                }
                break;
            }
            case Kind::Send: {
                // Written without the lock so that the test thread is never held up by a host
                // that does not read.
                std::string bytes = s.bytes;
                // Writing without the lock keeps the test thread's builders and waiters from being
                // held up by a host that does not read.
                lock.unlock();
                std::string error;
                bool ok = WriteAll(bytes, &error);
                lock.lock();
                if (ok)
                    done = true;
                else
                    failure = error;
                break;
            }
            case Kind::Pause:
                done = elapsed >= s.ms;
                break;
            case Kind::Silence:
                // Any unconsumed byte fails this step, including one that arrived before it
                // started.
                if (!fresh.empty())
                    failure = "host wrote \"" + ShowBytes(fresh) + "\" after " + std::to_string(elapsed) + " ms";
                else
                    done = elapsed >= s.ms;
                break;
            case Kind::Baud: {
                // Polled each tick until the host's rate matches or the time runs out. On timeout
                // the failure reports the last rate read.
                uint32_t rate = HostBaud();
                if (rate == s.baud)
                    done = true;
                else if (elapsed > s.ms)
                    failure = "the host set " + std::to_string(rate);
                break;
            }
        }

        // While the lock was released, a builder may have appended to steps_ and moved its
        // storage. A fresh reference avoids using the old s.
        Step& step = steps_[current_];  // Send may have let the vector grow
        if (!failure.empty()) {
            step.failed = true;
            step.outcome = "FAILED: " + failure;
            failed_ = true;
            changed_.notify_all();
            return;
        }
        // The step stays current and keeps its start time, so it is tried again on the next tick.
        if (!done) return;
        step.outcome = "ok";
        ++current_;
        stepStartMs_ = -1;
        changed_.notify_all();
    }
}

// Each tick reads up to 4096 bytes when draining, with poll waiting at most kTickMs, or otherwise
// sleeps kTickMs. Advance runs even with no input so pauses, silences and timeouts progress. The
// lock is dropped around the I/O.
void ScriptedPeer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        bool draining = draining_;
        lock.unlock();
        char buf[4096];
        ssize_t n = 0;
        if (draining) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, kTickMs) > 0) n = ::read(master_, buf, sizeof buf);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        }
        lock.lock();
        if (n > 0) {
            received_.append(buf, static_cast<size_t>(n));
            ApplyRules();
            changed_.notify_all();
        }
        Advance(lock);
    }
}
