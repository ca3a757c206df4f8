// How one instrument differs from another built to the same command language and loader protocol:
// the choices those leave to whoever writes an instrument's firmware. Every choice's first value
// is what this simulator has always played, so an instrument made without a variant is the one
// the older tests know.
//
//   loader      how the resident loader comes up at power-up: waiting and timing any carriage
//               return to learn the host's rate (learns-rate); waiting at its own fixed rate, the
//               family's loader rate, where bytes sent at any other rate arrive garbled and are
//               dropped (own-rate); or already in a conversation at its own rate, so that a
//               carriage return is answered "?" (in-conversation). Started from the running
//               firmware, a loader of a fixed rate waits at that rate.
//   framing     the line break before an answer's text ("\r" or "\r\n") and the one before its
//               prompt (likewise), chosen apart: an empty answer with a CR LF lead and a CR close
//               is "\r\n\r>".
//   pacing      an answer handed over whole, as a USB serial adapter does, or its bytes one by one,
//               each after a gap of its own drawn from a seed; the gaps of one answer add up to
//               little enough that no host waiting as long as the command language allows misses
//               any of it.
//   capacity    how much of a text setting the firmware keeps: what the host's buffers hold (host)
//               or well past that (wide: twice as much, and at least 200 characters of free text),
//               with a line editor long enough for a command carrying such a value.
//   shorter     the firmware from a version on keeps a text of the command language's settings
//               only to kShorterTextChars characters, whatever an older firmware kept: a longer
//               value written to it is cut (0: every version keeps what its capacity says).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

enum class LoaderPowerUp : uint8_t { LearnsRate, OwnRate, InConversation };
// CrLfCr closes only: a line ended CR LF, then the prompt on a line of its own ("\r\n\r>").
enum class LineBreak : uint8_t { Cr, CrLf, CrLfCr };
enum class TextCapacity : uint8_t { Host, Wide };

struct ReplyFraming {
    LineBreak lead = LineBreak::Cr;
    LineBreak close = LineBreak::Cr;
    bool operator==(const ReplyFraming&) const = default;
};

struct ReplyPacing {
    bool paced = false;
    uint64_t seed = 1;
    bool operator==(const ReplyPacing&) const = default;
};

struct Variant {
    LoaderPowerUp loader = LoaderPowerUp::LearnsRate;
    ReplyFraming framing;
    ReplyPacing pacing;
    TextCapacity capacity = TextCapacity::Host;
    uint32_t keepsShorterFrom = 0;  // a version number (158 for 1.58); 0: none
    bool operator==(const Variant&) const = default;
};

// What a firmware of the shorter choice keeps of a text.
constexpr std::size_t kShorterTextChars = 128;

const char* LoaderPowerUpName(LoaderPowerUp loader);   // "learns-rate", "own-rate", "in-conversation"
const char* LineBreakName(LineBreak lineBreak);        // "cr", "crlf", "crlfcr"
const char* TextCapacityName(TextCapacity capacity);   // "host", "wide"
bool ParseLoaderPowerUp(const std::string& text, LoaderPowerUp* loader);
// "LEAD/CLOSE", each "cr" or "crlf", the close also "crlfcr" ("crlf/cr"); one word alone is both.
bool ParseFraming(const std::string& text, ReplyFraming* framing);
bool ParseTextCapacity(const std::string& text, TextCapacity* capacity);

// The hendle-sim options that play an instrument of this variant ("--loader own-rate --framing
// crlf/cr --paced 17 --capacity wide"); the options of the default are left out, so the
// default gives "".
std::string VariantOptions(const Variant& variant);

// ---- pacing ----

// The most a byte of an answer waits after the one before it, and the most the gaps of one
// answer add up to. The shortest wait for an answer of the command language and the loader is
// 100 ms (a loader's "$" and "#"); the longest answer is read within 1500 ms.
constexpr uint64_t kMaxReplyGapNs = 8'000'000;
constexpr uint64_t kMaxReplyGapsNs = 250'000'000;

// The gap before the byte at position index of the instrument's output since power-up, in
// nanoseconds (0 for an answer handed over whole). The same seed gives the same gaps however the
// answers are read.
uint64_t ReplyGapNanos(const ReplyPacing& pacing, uint64_t index);

// The gaps of one answer as the line plays them: each byte's own, while the answer's gaps stay
// within kMaxReplyGapsNs (after that its bytes follow at once). index counts the instrument's
// output bytes since power-up and moves on by one per call.
class AnswerGaps {
public:
    AnswerGaps(const ReplyPacing& pacing, uint64_t* index) : pacing_(pacing), index_(index) {}
    uint64_t Next() {
        uint64_t gap = ReplyGapNanos(pacing_, (*index_)++);
        if (total_ + gap > kMaxReplyGapsNs) gap = 0;
        total_ += gap;
        return gap;
    }

private:
    ReplyPacing pacing_;
    uint64_t* index_;
    uint64_t total_ = 0;
};

// ---- capacity ----

// The longest line the firmware's line editor keeps (longer ones are refused whole).
std::size_t MaxLine(TextCapacity capacity);

// What a text setting's host buffer holds (its kind tells how far a wide instrument goes
// past it): free text, or a value of a narrower form (a device name, a key of hex digits).
enum class TextKind : uint8_t { Free, Constrained };

// How many characters of a text setting the instrument keeps, for a setting the host keeps in
// hostChars characters.
std::size_t KeptChars(TextCapacity capacity, std::size_t hostChars, TextKind kind = TextKind::Free);

}  // namespace sim
