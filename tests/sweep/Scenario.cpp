/*
 * Turns scenarios into text case ids and back, lists the families the sweep covers, derives each
 * scenario's seed from its id and picks a quick sample of scenarios. CaseId builds
 * "FAMILY/KIND/..." from a Scenario's kind and its parameters. ParseCaseId reads such an id back
 * with Split, ParseCount and ParseCut and says why it refuses one. ScenarioSeed hashes CaseId, so
 * two scenarios with the same id get the same seed. Families builds its list once, on the first
 * call, and FindFamily looks codes up in it.
 */
#include "tests/sweep/Scenario.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "core/InstrumentTypes.h"

namespace sweep {

namespace {

// std::getline drops a trailing empty field, so it is added back: "a/" gives "a" and "", "a::b"
// gives "a", "" and "b". An empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

// Takes only 1 to 9 decimal digits, with no sign or spaces, so the value stays below 10^9 and fits
// the int casts of its callers. "0" is refused even though *value is written.
bool ParseCount(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return *value > 0;
}

// Gives the form ParseCut reads. At::None gives "none", which ParseCut refuses.
std::string CutText(const CutPoint& cut) {
    switch (cut.at) {
        case CutPoint::At::Erase: return "erase:" + std::to_string(cut.n);
        case CutPoint::At::Write: return "write:" + std::to_string(cut.n);
        case CutPoint::At::Restart: return "restart:" + std::to_string(cut.n);
        case CutPoint::At::Command: return "command:" + std::to_string(cut.n);
        case CutPoint::At::None: break;
    }
    return "none";
}

// Splits at the first colon: "write:3" gives At::Write with n 3. The count is checked and stored
// before the name, so on a false return cut->n may already be set.
bool ParseCut(const std::string& text, CutPoint* cut) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string what = text.substr(0, colon);
    uint64_t n = 0;
    if (!ParseCount(text.substr(colon + 1), &n)) return false;
    cut->n = static_cast<int>(n);
    if (what == "erase") cut->at = CutPoint::At::Erase;
    else if (what == "write") cut->at = CutPoint::At::Write;
    else if (what == "restart") cut->at = CutPoint::At::Restart;
    else if (what == "command") cut->at = CutPoint::At::Command;
    else return false;
    return true;
}

// Indexed by the FileDamage::File and FileDamage::How values, which CaseId casts to int and
// ParseCaseId casts back. Their order must match the enums.
const char* kFileNames[] = {"settings", "record"};
const char* kHowNames[] = {"truncate", "flip", "delete", "empty", "undigested", "digest-line", "unreadable"};
constexpr int kHows = sizeof kHowNames / sizeof kHowNames[0];

}  // namespace

const std::vector<Family>& Families() {
    // A function-local static, so the list is built once, on the first call; the language makes
    // that first build thread-safe.
    static const std::vector<Family> families = [] {
        std::vector<Family> all;
        // One family per instrument type from kTypeFirst to kTypeLast. Each family starts at 1.50
        // → 1.58 and is overridden for the types below.
        for (int type = kTypeFirst; type <= kTypeLast; ++type) {
            Family f;
            f.type = type;
            f.code = InstrumentTypeCode(type);
            // Versions each family's checks accept: the Nova from 2.02, the Classic from 3.51,
            // and the Skavo keeps all its settings from 2.00.
            f.oldVersion = "1.50";
            f.newVersion = "1.58";
            if (type == kTypePmf || type == kTypeSkavo) f.oldVersion = "2.10", f.newVersion = "2.18";
            if (type == kTypePelmarClassic) f.oldVersion = "3.51", f.newVersion = "3.58";
            all.push_back(f);
        }
        return all;
    }();
    return families;
}

// Returns a pointer into the static list, which stays valid for the program's life. Gives nullptr
// for an unknown code.
const Family* FindFamily(const std::string& code) {
    for (const Family& f : Families())
        if (f.code == code) return &f;
    return nullptr;
}

// "?" only for a value outside the enum's named ones.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Plain: return "plain";
        case Kind::Cut: return "cut";
        case Kind::Die: return "die";
        case Kind::Stop: return "stop";
        case Kind::Noise: return "noise";
        case Kind::Damage: return "damage";
        case Kind::Second: return "second";
        case Kind::Signed: return "signed";
        case Kind::Silent: return "silent";
    }
    return "?";
}

// Examples: "F/cut/write:3", "F/stop/12", "F/noise/0.05:7", "F/damage/erase:2/settings:flip:40",
// "F/silent/after:always". A Flip always carries its byte. Unreadable carries its count only above
// one, with kEveryRead written "always".
std::string CaseId(const Scenario& s) {
    std::string id = s.family + "/" + KindName(s.kind);
    switch (s.kind) {
        case Kind::Plain:
            break;
        case Kind::Cut:
            id += "/" + CutText(s.cut);
            break;
        case Kind::Die:
        case Kind::Stop:
            id += "/" + std::to_string(s.step);
            break;
        case Kind::Noise: {
            char rate[32];
            // %g keeps at most six significant digits, so a rate with more digits is rounded in
            // the id. ParseCaseId reads it back with strtod.
            std::snprintf(rate, sizeof rate, "%g", s.noiseRate);
            id += std::string("/") + rate + ":" + std::to_string(s.seed);
            break;
        }
        case Kind::Damage:
            id += "/" + CutText(s.cut) + "/" + kFileNames[static_cast<int>(s.damage.file)] + ":" +
                  kHowNames[static_cast<int>(s.damage.how)];
            if (s.damage.how == FileDamage::How::Flip) id += ":" + std::to_string(s.damage.at);
            // One failed read is the kind's first form, named without a count.
            if (s.damage.how == FileDamage::How::Unreadable && s.damage.at > 1)
                id += s.damage.at == FileDamage::kEveryRead ? ":always" : ":" + std::to_string(s.damage.at);
            break;
        case Kind::Second:
            id += "/" + CutText(s.cut) + (s.second == SecondInstrument::Healthy ? "/healthy" : "/loader");
            break;
        case Kind::Signed:
            id += s.signedFile == SignedFile::Good ? "/good" : s.signedFile == SignedFile::Changed ? "/changed" : "/renamed";
            break;
        case Kind::Silent:
            id += s.silence.carriedOut ? "/after:" : "/before:";
            id += s.silence.commands == Silence::kUntilNextRun ? "always" : std::to_string(s.silence.commands);
            break;
    }
    return id;
}

namespace {

// How many scenarios of each kind a quick sweep takes from a family: every kind, and every
// cut point kind, enough of them to give over 2,000 in all.
constexpr int kQuickDie = 28;
constexpr int kQuickStop = 12;
constexpr int kQuickNoise = 6;
constexpr int kQuickDamage = 2;  // of each file and kind of damage: at the first stage and the last
constexpr int kQuickPerCutPoint = 12;

// k of the list, evenly spread, the first and the last among them.
std::vector<Scenario> Spread(const std::vector<Scenario>& list, std::size_t k) {
    // Indices i*(n-1)/(k-1): for 10 scenarios and k 4 it takes 0, 3, 6 and 9. k 1 takes the first,
    // and a list no longer than k is taken whole.
    if (list.size() <= k) return list;
    std::vector<Scenario> out;
    for (std::size_t i = 0; i < k; ++i) out.push_back(list[k == 1 ? 0 : i * (list.size() - 1) / (k - 1)]);
    return out;
}

}  // namespace

// Groups are keyed by kind, by cut point for cuts, and by file and manner of damage (and the count
// of failed reads) for damage. Each group gives its Spread. Plain gives one scenario, while
// second, signed and silent give their whole group.
std::vector<Scenario> QuickSample(const std::vector<Scenario>& all) {
    std::map<std::string, std::vector<Scenario>> groups;
    std::vector<std::string> order;
    for (const Scenario& s : all) {
        std::string group = KindName(s.kind);
        if (s.kind == Kind::Cut) {
            group += '/';
            group += std::to_string(static_cast<int>(s.cut.at));
        }
        // Every file and every kind of damage, each count of failed reads apart.
        if (s.kind == Kind::Damage) {
            group += '/' + std::to_string(static_cast<int>(s.damage.file)) + '/' +
                     std::to_string(static_cast<int>(s.damage.how));
            if (s.damage.how == FileDamage::How::Unreadable) group += '/' + std::to_string(s.damage.at);
        }
        // std::map sorts its keys, so order keeps the groups in the order they first appear in
        // all, and the sample follows that order.
        if (!groups.count(group)) order.push_back(group);
        groups[group].push_back(s);
    }
    std::vector<Scenario> out;
    for (const std::string& group : order) {
        const std::vector<Scenario>& list = groups[group];
        std::size_t k = list.size();
        switch (list.front().kind) {
            case Kind::Plain: k = 1; break;
            case Kind::Cut: k = kQuickPerCutPoint; break;
            case Kind::Die: k = kQuickDie; break;
            case Kind::Stop: k = kQuickStop; break;
            case Kind::Noise: k = kQuickNoise; break;
            case Kind::Damage: k = kQuickDamage; break;
            case Kind::Second: break;
            case Kind::Signed: break;
            case Kind::Silent: break;
        }
        for (const Scenario& s : Spread(list, k)) out.push_back(s);
    }
    return out;
}

// Uses the 64-bit FNV offset basis and prime. Unsigned multiplication wraps modulo 2^64, so a case
// id gives the same seed on every run.
uint64_t ScenarioSeed(const Scenario& s) {
    // FNV-1a over the case id.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : CaseId(s)) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Builds into a local Scenario and writes *out only on success. On failure it returns false, sets
// *error when one is given to the id and the reason, and leaves *out as it was.
bool ParseCaseId(const std::string& id, Scenario* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "\"" + id + "\": " + why;
        return false;
    };
    const std::vector<std::string> parts = Split(id, '/');
    if (parts.size() < 2) return fail("a case id is FAMILY/KIND[/...]");
    Scenario s;
    s.family = parts[0];
    if (!FindFamily(s.family)) return fail("no family \"" + s.family + "\"");
    const std::string& kind = parts[1];
    // Exact part counts, so an id with an extra "/..." is refused rather than ignored.
    auto expect = [&](std::size_t n) { return parts.size() == n; };
    if (kind == "plain") {
        s.kind = Kind::Plain;
        if (!expect(2)) return fail("plain takes nothing more");
    } else if (kind == "cut") {
        s.kind = Kind::Cut;
        if (!expect(3) || !ParseCut(parts[2], &s.cut)) return fail("cut takes erase:N, write:N, restart:N or command:N");
    } else if (kind == "die" || kind == "stop") {
        s.kind = kind == "die" ? Kind::Die : Kind::Stop;
        if (!expect(3) || !ParseCount(parts[2], &s.step)) return fail(kind + " takes a step number from 1");
    } else if (kind == "noise") {
        s.kind = Kind::Noise;
        // "0.05:7" gives rate 0.05 and seed 7. The end check refuses a rate with text after the
        // number. NaN fails the range test, since the test is written as a negated comparison.
        const std::vector<std::string> v = expect(3) ? Split(parts[2], ':') : std::vector<std::string>{};
        char* end = nullptr;
        if (v.size() != 2) return fail("noise takes RATE:SEED");
        s.noiseRate = std::strtod(v[0].c_str(), &end);
        if (v[0].empty() || *end || !(s.noiseRate > 0.0 && s.noiseRate <= 1.0) || !ParseCount(v[1], &s.seed))
            return fail("noise takes RATE:SEED, a rate above 0 and up to 1 and a seed from 1");
    } else if (kind == "damage") {
        s.kind = Kind::Damage;
        if (!expect(4) || !ParseCut(parts[2], &s.cut)) return fail("damage takes CUT/FILE:HOW[:AT]");
        // The file and the manner of damage are found by name in the tables, and their indices
        // become the enum values.
        const std::vector<std::string> v = Split(parts[3], ':');
        int file = -1, how = -1;
        for (int i = 0; i < 2; ++i)
            if (!v.empty() && v[0] == kFileNames[i]) file = i;
        for (int i = 0; i < kHows; ++i)
            if (v.size() > 1 && v[1] == kHowNames[i]) how = i;
        if (file < 0 || how < 0)
            return fail("damage takes settings|record:truncate|flip:AT|delete|empty|undigested|digest-line|unreadable");
        s.damage.file = static_cast<FileDamage::File>(file);
        s.damage.how = static_cast<FileDamage::How>(how);
        uint64_t at = 0;
        // A flip needs exactly three fields and a byte from 1: "settings:flip:40".
        if (s.damage.how == FileDamage::How::Flip) {
            if (v.size() != 3 || !ParseCount(v[2], &at)) return fail("flip takes the byte to change, from 1");
            s.damage.at = static_cast<int>(at);
        } else if (s.damage.how == FileDamage::How::Unreadable && v.size() == 3) {
            if (v[2] == "always")
                s.damage.at = FileDamage::kEveryRead;
            else if (!ParseCount(v[2], &at) || at > 3)
                return fail("unreadable takes how many reads fail, 1 to 3, or always");
            else
                s.damage.at = static_cast<int>(at);
        } else if (v.size() != 2) {
            return fail("only flip and unreadable take a number");
        }
    } else if (kind == "signed") {
        s.kind = Kind::Signed;
        if (!expect(3)) return fail("signed takes good|changed|renamed");
        if (parts[2] == "good") s.signedFile = SignedFile::Good;
        else if (parts[2] == "changed") s.signedFile = SignedFile::Changed;
        else if (parts[2] == "renamed") s.signedFile = SignedFile::Renamed;
        else return fail("signed takes good|changed|renamed");
    } else if (kind == "silent") {
        s.kind = Kind::Silent;
        const std::vector<std::string> v = expect(3) ? Split(parts[2], ':') : std::vector<std::string>{};
        uint64_t n = 0;
        // N runs from 1 and must stay below kUntilNextRun, so a count is never taken for "always".
        if (v.size() != 2 || (v[0] != "before" && v[0] != "after") ||
            (v[1] != "always" && (!ParseCount(v[1], &n) || n >= Silence::kUntilNextRun)))
            return fail("silent takes before|after:N|always");
        s.silence.carriedOut = v[0] == "after";
        s.silence.commands = v[1] == "always" ? Silence::kUntilNextRun : static_cast<int>(n);
    } else if (kind == "second") {
        s.kind = Kind::Second;
        if (!expect(4) || !ParseCut(parts[2], &s.cut)) return fail("second takes CUT/healthy|loader");
        if (parts[3] == "healthy") s.second = SecondInstrument::Healthy;
        else if (parts[3] == "loader") s.second = SecondInstrument::Loader;
        else return fail("second takes CUT/healthy|loader");
    } else {
        return fail("no kind \"" + kind + "\" (plain, cut, die, stop, noise, damage, second, signed, silent)");
    }
    *out = s;
    return true;
}

}  // namespace sweep
