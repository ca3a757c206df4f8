// A scripted far end of a serial line, for tests: a pseudo-terminal whose master side follows a
// script while the code under test opens the slave path like any serial port.
//
//     ScriptedPeer peer;                       // opens the pseudo-terminal; nothing runs yet
//     SerialPort sp;
//     ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 9600), 1);
//     peer.ExpectBaud(9600)                    // the line rate the host set
//         .Expect("get -ver\r")                // exactly these bytes next (default 2000 ms)
//         .Pause(300)                          // answer late
//         .Send("HDC 1.58\r>");                // then answer
//     ... drive the code under test ...
//     EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
//     EXPECT_EQ(peer.Received(), "get -ver\r");
//
// Steps run in order on the peer's own thread, starting as soon as they are added; steps may be
// added at any time, also while earlier ones run. A failed step stops the script (later steps do
// not run) and is described by Diagnostic(). Open the port before the peer sends anything: an
// open discards what arrived before it.
//
// Rules answer whenever their trigger arrives, independently of the script and for as long as the
// peer lives; they suit retries and probes:
//     peer.Whenever("\r", "$");                // every carriage return is answered with "$"
//
// Everything the host wrote is recorded (Received()), whether a step or rule looked at it or not.
// The peer keeps one descriptor of the slave open in raw mode, so the host may close and reopen
// the port as often as it likes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ScriptedPeer {
public:
    // Throws std::runtime_error when no pseudo-terminal can be had.
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The slave device path the code under test opens.
    const std::string& Path() const { return path_; }

    // Script steps. Each returns the peer so steps can be chained.
    // The next bytes the host writes must be exactly these, within timeoutMs.
    ScriptedPeer& Expect(std::string_view bytes, int timeoutMs = 2000);
    // Whatever comes first, these bytes must turn up within timeoutMs; what came before them is
    // passed over.
    ScriptedPeer& WaitFor(std::string_view bytes, int timeoutMs = 2000);
    // Writes these bytes to the host.
    ScriptedPeer& Send(std::string_view bytes);
    // Does nothing for ms (stays silent; makes the next step late).
    ScriptedPeer& Pause(int ms);
    // The host must write nothing at all for ms.
    ScriptedPeer& ExpectSilence(int ms);
    // The host must have set this line rate within timeoutMs.
    ScriptedPeer& ExpectBaud(uint32_t baud, int timeoutMs = 2000);

    // A rule: every time trigger arrives (each occurrence once), reply is written back.
    ScriptedPeer& Whenever(std::string_view trigger, std::string_view reply);
    // How often a rule has answered, by the order the rules were added.
    int RuleHits(size_t rule) const;

    // With draining off the peer stops reading, so the host's writes back up as on a stalled line.
    void SetDraining(bool on);

    // Waits until every step so far has run or one failed. True when all ran and none failed.
    bool WaitDone(int timeoutMs = 5000);
    // True when no step has failed (steps still to run do not count as failures).
    bool Ok() const;
    // A readable account: each step with its outcome, the first failure in detail, and the bytes
    // received, with control characters spelt out.
    std::string Diagnostic() const;

    // Everything the host wrote since the peer was made.
    std::string Received() const;
    // Waits until at least count bytes have arrived in all; false on time-out.
    bool WaitReceived(size_t count, int timeoutMs = 2000);
    // The line rate the host last set on the port (0 when it is not a standard rate).
    uint32_t HostBaud() const;

private:
    enum class Kind { Expect, WaitFor, Send, Pause, Silence, Baud };
    struct Step {
        Kind kind = Kind::Pause;
        std::string bytes;
        int ms = 0;
        uint32_t baud = 0;
        std::string outcome;  // empty until the step has run
        bool failed = false;
    };
    struct Rule {
        std::string trigger;
        std::string reply;
        size_t searchFrom = 0;
        int hits = 0;
    };

    static Step MakeStep(Kind kind, std::string_view bytes, int ms);
    void Run();
    // Runs what can run now; called with the lock held.
    void Advance(std::unique_lock<std::mutex>& lock);
    void ApplyRules();
    bool WriteAll(std::string_view bytes, std::string* error);
    std::string Describe(const Step& step) const;

    int master_ = -1;
    int slave_ = -1;
    std::string path_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Step> steps_;
    std::vector<Rule> rules_;
    size_t current_ = 0;          // index of the step running now
    long long stepStartMs_ = -1;  // when the current step began, -1 before it has
    size_t cursor_ = 0;           // how far the script has looked into received_
    bool failed_ = false;
    bool draining_ = true;
    bool stop_ = false;
    std::string received_;
    std::thread thread_;
};

// Bytes made readable for messages: "\r", "\n", "\t", "\\", "\"" and "\xHH" for the rest.
std::string ShowBytes(std::string_view bytes);
