/*
 * Turns a variant's choices to and from their command-line words and works out what a variant
 * changes at run time: the gap before each output byte when answers are paced, and how long a line
 * or text setting the firmware keeps. The Name functions give exactly the words the Parse
 * functions accept, and VariantOptions builds its option text from those names.
 */
#include "sim/Variant.h"

#include <algorithm>

#include "sim/Noise.h"

namespace sim {

namespace {

// The line editor of a wide instrument takes a set command with a value of more than 900
// characters.
constexpr std::size_t kHostLine = 255;
// Wide limit, against 255 for a host instrument; MaxLine picks one by capacity.
constexpr std::size_t kWideLine = 1023;
constexpr std::size_t kWideFreeText = 200;

}  // namespace

// A value outside the three enumerators gives "?", which ParseLoaderPowerUp refuses.
const char* LoaderPowerUpName(LoaderPowerUp loader) {
    switch (loader) {
        case LoaderPowerUp::LearnsRate: return "learns-rate";
        case LoaderPowerUp::OwnRate: return "own-rate";
        case LoaderPowerUp::InConversation: return "in-conversation";
    }
    return "?";
}

const char* LineBreakName(LineBreak lineBreak) {
    switch (lineBreak) {
        case LineBreak::Cr: return "cr";
        case LineBreak::CrLf: return "crlf";
        case LineBreak::CrLfCr: return "crlfcr";
    }
    return "cr";
}

const char* TextCapacityName(TextCapacity capacity) { return capacity == TextCapacity::Wide ? "wide" : "host"; }

// Tries each enumerator's name in turn, so it accepts just what LoaderPowerUpName gives; with no
// match loader is left unchanged.
bool ParseLoaderPowerUp(const std::string& text, LoaderPowerUp* loader) {
    for (LoaderPowerUp l : {LoaderPowerUp::LearnsRate, LoaderPowerUp::OwnRate, LoaderPowerUp::InConversation})
        if (text == LoaderPowerUpName(l)) {
            *loader = l;
            return true;
        }
    return false;
}

namespace {

bool ParseLineBreak(const std::string& text, LineBreak* lineBreak) {
    if (text == "cr") *lineBreak = LineBreak::Cr;
    else if (text == "crlf") *lineBreak = LineBreak::CrLf;
    else if (text == "crlfcr") *lineBreak = LineBreak::CrLfCr;
    else return false;
    return true;
}

}  // namespace

// Parses into a local so framing is written only when the whole text is valid: "crlf" gives
// crlf/crlf and "crlf/crlfcr" passes, while "crlfcr" alone or "crlfcr/cr" fails because the lead
// would be the three-break form.
bool ParseFraming(const std::string& text, ReplyFraming* framing) {
    const std::size_t slash = text.find('/');
    ReplyFraming f;
    if (slash == std::string::npos) {
        if (!ParseLineBreak(text, &f.lead)) return false;
        f.close = f.lead;
    } else if (!ParseLineBreak(text.substr(0, slash), &f.lead) || !ParseLineBreak(text.substr(slash + 1), &f.close)) {
        return false;
    }
    // A lead is one line break.
    if (f.lead == LineBreak::CrLfCr) return false;
    *framing = f;
    return true;
}

bool ParseTextCapacity(const std::string& text, TextCapacity* capacity) {
    if (text == "host") *capacity = TextCapacity::Host;
    else if (text == "wide") *capacity = TextCapacity::Wide;
    else return false;
    return true;
}

// Adds only the choices that differ from a default Variant, space-separated; keepsShorterFrom 158
// gives "1.58" and 105 gives "1.05", since a remainder below 10 gets a leading zero.
std::string VariantOptions(const Variant& v) {
    std::string text;
    auto add = [&](const std::string& option) { text += (text.empty() ? "" : " ") + option; };
    if (v.loader != LoaderPowerUp::LearnsRate) add(std::string("--loader ") + LoaderPowerUpName(v.loader));
    if (v.framing != ReplyFraming{})
        add(std::string("--framing ") + LineBreakName(v.framing.lead) + "/" + LineBreakName(v.framing.close));
    if (v.pacing.paced) add("--paced " + std::to_string(v.pacing.seed));
    if (v.capacity != TextCapacity::Host) add(std::string("--capacity ") + TextCapacityName(v.capacity));
    if (v.keepsShorterFrom)
        add("--keeps-shorter-from " + std::to_string(v.keepsShorterFrom / 100) + "." +
            (v.keepsShorterFrom % 100 < 10 ? "0" : "") + std::to_string(v.keepsShorterFrom % 100));
    return text;
}


uint64_t ReplyGapNanos(const ReplyPacing& pacing, uint64_t index) {
    if (!pacing.paced) return 0;
    const uint64_t h = LineNoise::Mix(LineNoise::Mix(pacing.seed ^ 0x5061636564ull) ^ index);
    // Most bytes follow closely, as a busy firmware's UART does; one in eight waits up to the
    // longest gap, as behind a slow interrupt.
    const uint64_t most = (h & 7) == 0 ? kMaxReplyGapNs : kMaxReplyGapNs / 16;
    // Mixing seed and index twice makes the gap depend only on those two; the result runs from 0
    // to most inclusive, up to 8,000,000 ns when h's low three bits are zero, else up to 500,000
    // ns.
    return (h >> 3) % (most + 1);
}

std::size_t MaxLine(TextCapacity capacity) { return capacity == TextCapacity::Wide ? kWideLine : kHostLine; }

// Wide doubles hostChars and, for free text only, raises it to at least 200: 64 host characters
// keep 200 as free text but 128 as a constrained value.
std::size_t KeptChars(TextCapacity capacity, std::size_t hostChars, TextKind kind) {
    if (capacity == TextCapacity::Host) return hostChars;
    const std::size_t wide = 2 * hostChars;
    return kind == TextKind::Free ? std::max(wide, kWideFreeText) : wide;
}

}  // namespace sim
