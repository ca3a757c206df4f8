// What the sweep tries: one family, one kind of fault at one point, on instruments drawn from the
// scenario's seed. A scenario is data and has a name, its case id, from which it is made again
// exactly ("HQ/cut/write:100"), its instruments included, so every violation can be replayed with
// one command.
//
//   FAMILY/plain                         a plain update
//   FAMILY/cut/erase:N|write:N|restart:N|command:N
//                                        the power goes after that loader or application command
//   FAMILY/die/N                         the host dies at its N-th step (a write to the line, or a
//                                        call to the operator)
//   FAMILY/stop/N                        the operator stops (Ctrl+C twice) at the N-th call to it
//   FAMILY/noise/RATE:SEED               the first run meets line noise
//   FAMILY/damage/CUT/FILE:HOW[:AT]      after the cut, the update's settings file or record is
//                                        truncated, has byte AT changed, is deleted or emptied,
//                                        loses its digest and half its text, has its digest line
//                                        changed, or cannot be read once, N times (up to 3:
//                                        the update must still finish) or always
//   FAMILY/second/CUT/healthy|loader     after the cut, another instrument of the family (a
//                                        healthy one, or one waiting in its loader) is updated
//                                        with the same working folder before the first comes back
//   FAMILY/silent/before|after:N|always  the instrument falls silent in the restore, at the command
//                                        that writes its serial number back (or the restore's
//                                        first change where none is written): before carrying it
//                                        out, or after (its answer lost), for N commands or until
//                                        the next run
//   FAMILY/signed/good|changed|renamed   only signed firmware files load: the family's file signed
//                                        by a trusted key, or changed or renamed after signing
//                                        (a family loaded from a file: all but the reader)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

// A family as the sweep updates it: the version its instruments run and the one their firmware
// file carries (the carried image for the reader).
struct Family {
    int type = 0;
    std::string code;
    std::string oldVersion;
    std::string newVersion;
};

// Every family the simulator plays, in row order.
const std::vector<Family>& Families();
const Family* FindFamily(const std::string& code);

enum class Kind { Plain, Cut, Die, Stop, Noise, Damage, Second, Signed, Silent };
const char* KindName(Kind kind);
constexpr Kind kKinds[] = {Kind::Plain,  Kind::Cut,    Kind::Die,    Kind::Stop,  Kind::Noise,
                           Kind::Damage, Kind::Second, Kind::Signed, Kind::Silent};

struct CutPoint {
    enum class At { None, Erase, Write, Restart, Command } at = At::None;
    int n = 0;
};

struct FileDamage {
    enum class File { Settings, Record } file = File::Settings;
    // Undigested: the digest line taken out and the text cut in half (a file from before digests,
    // cut short); DigestLine: the digest line's key changed; Unreadable: the file as it was, but
    // the next run's first read of it fails (EIO).
    enum class How { Truncate, Flip, Delete, Empty, Undigested, DigestLine, Unreadable } how = How::Truncate;
    // Flip: the byte changed, counted from the start (past the end: the last); Unreadable: how many
    // reads fail (0 and 1: one), or kEveryRead.
    int at = 0;
    static constexpr int kEveryRead = 1000000;
};

enum class SecondInstrument { Healthy, Loader };

// Where in the restore the instrument falls silent, and for how long.
struct Silence {
    bool carriedOut = false;  // after the command landed (its answer lost), or before
    int commands = 1;         // the commands it does not answer, or kUntilNextRun
    static constexpr int kUntilNextRun = 1000000;
};
enum class SignedFile { Good, Changed, Renamed };

struct Scenario {
    std::string family;
    Kind kind = Kind::Plain;
    CutPoint cut;              // Cut, Damage, Second
    uint64_t step = 0;         // Die, Stop
    double noiseRate = 0.0;    // Noise
    uint64_t seed = 0;
    FileDamage damage;         // Damage
    SecondInstrument second = SecondInstrument::Healthy;
    SignedFile signedFile = SignedFile::Good;  // Signed
    Silence silence;           // Silent
};

std::string CaseId(const Scenario& scenario);
// The seed a scenario's instruments are drawn from (tests/sweep/Instruments.h): its case id's, so
// that the id alone makes them again.
uint64_t ScenarioSeed(const Scenario& scenario);
// A quick sweep's share of a family's scenarios (all of them, as EveryScenario lists them): every
// kind of fault and every kind of cut point, spread over each.
std::vector<Scenario> QuickSample(const std::vector<Scenario>& all);
// False, with a reason, for a text that is no case id.
bool ParseCaseId(const std::string& id, Scenario* scenario, std::string* error);

}  // namespace sweep
