// How a running simulated instrument (hendle-sim) tells the updater's port list that it is there:
// one small file per simulator in the user's runtime folder, of key=value lines:
//
//   pid=4711
//   port=/tmp/demo/ttyHendle
//   family=HQ
//   product=Hendle
//   version=1.50
//   radio=0
//
// The simulator writes it and the port finder reads it, and the two must not share any other
// code, so the text and the choice of folder live here, with no system calls: the simulator
// makes the folder and the files, the port finder (platform/) walks them.
//
// The files sit in a folder anyone's program could have written to, so a reader treats them as
// untrusted: every field is checked and a file that breaks any rule is not announced at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct SimAnnouncement {
    int32_t pid = 0;          // the simulator's process
    std::string port;         // the link the updater opens: an absolute path
    std::string family;       // family code, e.g. "HQ"
    std::string product;      // display name of the family, e.g. "Hendle"
    std::string version;      // of the firmware it runs now; empty while no program is in flash
    bool radio = false;       // reached over a radio link rather than a cable

    bool operator==(const SimAnnouncement&) const = default;
};

// No announcement is longer than this; a reader never takes in more.
constexpr std::size_t kSimAnnouncementMaxBytes = 4096;
// Field bounds, so that "Simulated <product> <family> <version>" always fits a port description.
constexpr std::size_t kSimProductMaxChars = 32;
constexpr std::size_t kSimFamilyMaxChars = 8;
constexpr std::size_t kSimVersionMaxChars = 8;
constexpr std::size_t kSimPortMaxChars = 1024;

// Whether every field keeps the rules the reader checks.
bool SimAnnouncementIsValid(const SimAnnouncement& announcement);
// The file's text; empty for an announcement that is not valid (so nothing unreadable is written).
std::string FormatSimAnnouncement(const SimAnnouncement& announcement);
// Reads a file's text. False, and *announcement untouched, for anything but one line of each
// known key (in any order, unknown keys are passed over), all values valid, within
// kSimAnnouncementMaxBytes.
bool ParseSimAnnouncement(std::string_view text, SimAnnouncement* announcement);

// The folder's files are named after the simulator's process; more than one simulator in one
// process (tests) number the others. Readers take every "*.sim" whose name does not start with a
// dot (the writer's temporary files do).
std::string SimAnnouncementFileName(int32_t pid, int instance = 1);
constexpr std::string_view kSimAnnouncementSuffix = ".sim";
bool IsSimAnnouncementFileName(std::string_view name);

// The folder the announcements go in: "<runtime>/hendle-sim" when runtime (the value of
// XDG_RUNTIME_DIR, empty when unset) is an absolute path that ownFolder says is a folder of the
// user's own, else "/tmp/hendle-sim-<uid>". Whoever uses the folder still checks it.
std::string SimAnnouncementFolder(std::string_view runtime, uint32_t uid,
                                  const std::function<bool(const std::string& path)>& ownFolder);
