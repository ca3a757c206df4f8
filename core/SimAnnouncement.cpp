/*
 * Writes, reads and checks the key=value text a simulator announces itself with, and builds the
 * names of its file and folder. FormatSimAnnouncement and ParseSimAnnouncement both go through
 * SimAnnouncementIsValid, so the writer produces only text the reader accepts. The parser builds a
 * local copy and overwrites the caller's only when every line and field has passed. The name and
 * folder helpers only build strings; callers make and walk the files.
 */
#include "core/SimAnnouncement.h"

#include <array>
#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperOrDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z'); }
bool IsVersionChar(char c) { return IsUpperOrDigit(c) || (c >= 'a' && c <= 'z') || c == '.'; }
bool IsPrintableAscii(char c) { return c >= 0x20 && c < 0x7F; }
// Paths may hold any character a file name can, UTF-8 included, but no control characters: a
// newline would end the line, and the rest has no business in a list the operator reads.
bool IsPathByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F;
}

template <typename Pred>
bool All(std::string_view text, Pred pred) {
    for (char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

// Ten digits at most keep the int64_t sum from overflowing before the int32_t check; a leading
// zero refuses "0" and padded forms such as "04711", and "2147483648" fails at the limit.
bool ParsePid(std::string_view text, int32_t* pid) {
    if (text.empty() || text.size() > 10 || text[0] == '0' || !All(text, IsDigit)) return false;
    int64_t value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return false;
    *pid = static_cast<int32_t>(value);
    return true;
}

// The order matches kKeys, so a key's index there is both its Key and its slot in the parser's
// seen array.
enum Key { kPid, kPort, kFamily, kProduct, kVersion, kRadio, kKeyCount };
constexpr std::array<std::string_view, kKeyCount> kKeys = {"pid", "port", "family", "product", "version", "radio"};

}  // namespace

bool SimAnnouncementIsValid(const SimAnnouncement& a) {
    if (a.pid <= 0) return false;
    // The leading '/' keeps out a path relative to the reader's working folder; IsPathByte lets
    // UTF-8 through but no control byte.
    if (a.port.empty() || a.port[0] != '/' || a.port.size() > kSimPortMaxChars || !All(a.port, IsPathByte)) return false;
    if (a.family.empty() || a.family.size() > kSimFamilyMaxChars || !All(a.family, IsUpperOrDigit)) return false;
    // Spaces inside a name are fine ("Pelmar Nova TDL"); at either end they would not survive the
    // way the list puts words together.
    if (a.product.empty() || a.product.size() > kSimProductMaxChars || !All(a.product, IsPrintableAscii) ||
        a.product.front() == ' ' || a.product.back() == ' ') {
        return false;
    }
    // Only version may be empty, for a simulator with no program in flash.
    return a.version.size() <= kSimVersionMaxChars && All(a.version, IsVersionChar);
}

std::string FormatSimAnnouncement(const SimAnnouncement& a) {
    // Lines always come out in kKeys order, each ended by a newline, which the parser's
    // one-newline trim expects.
    if (!SimAnnouncementIsValid(a)) return {};
    return "pid=" + std::to_string(a.pid) + "\nport=" + a.port + "\nfamily=" + a.family + "\nproduct=" + a.product +
           "\nversion=" + a.version + "\nradio=" + (a.radio ? "1" : "0") + "\n";
}

bool ParseSimAnnouncement(std::string_view text, SimAnnouncement* announcement) {
    // Only one trailing newline is dropped; a further empty line has no '=' and fails the line
    // check, so text ending "\n\n" is refused.
    if (!announcement || text.empty() || text.size() > kSimAnnouncementMaxBytes) return false;
    if (text.back() == '\n') text.remove_suffix(1);
    SimAnnouncement a;
    std::array<bool, kKeyCount> seen{};
    while (true) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Only the first '=' splits, so a value may itself hold '='; an empty key fails.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) return false;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (!All(key, [](char c) { return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_'; })) return false;
        std::size_t k = 0;
        while (k < kKeyCount && kKeys[k] != key) ++k;
        // A later simulator may say more than this reader knows about.
        if (k < kKeyCount) {
            if (seen[k]) return false;
            seen[k] = true;
            switch (k) {
                case kPid:
                    if (!ParsePid(value, &a.pid)) return false;
                    break;
                case kPort:
                    a.port = value;
                    break;
                case kFamily:
                    a.family = value;
                    break;
                case kProduct:
                    a.product = value;
                    break;
                case kVersion:
                    a.version = value;
                    break;
                case kRadio:
                    if (value != "0" && value != "1") return false;
                    a.radio = value == "1";
                    break;
            }
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    for (bool s : seen) {
        if (!s) return false;
    }
    // Values were stored as raw text above; the field rules run once all are in, and only then is
    // *announcement replaced.
    if (!SimAnnouncementIsValid(a)) return false;
    *announcement = std::move(a);
    return true;
}

// pid 4711 gives "4711.sim", instance 2 gives "4711-2.sim"; an instance of 1 or less adds nothing.
std::string SimAnnouncementFileName(int32_t pid, int instance) {
    std::string name = std::to_string(pid);
    if (instance > 1) name += "-" + std::to_string(instance);
    return name + std::string(kSimAnnouncementSuffix);
}

// The size test needs a character before ".sim"; a leading dot skips the writer's temporaries and
// a '/' any name reaching outside the folder.
bool IsSimAnnouncementFileName(std::string_view name) {
    return name.size() > kSimAnnouncementSuffix.size() && name[0] != '.' &&
           name.find('/') == std::string_view::npos &&
           name.substr(name.size() - kSimAnnouncementSuffix.size()) == kSimAnnouncementSuffix;
}

std::string SimAnnouncementFolder(std::string_view runtime, uint32_t uid,
                                  const std::function<bool(const std::string& path)>& ownFolder) {
    // A relative XDG_RUNTIME_DIR is invalid and must be ignored: it would name a different folder
    // for every working directory.
    if (!runtime.empty() && runtime[0] == '/') {
        std::string folder(runtime);
        if (ownFolder && ownFolder(folder)) {
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            if (folder == "/") folder.clear();
            return folder + "/hendle-sim";
        }
    }
    // Taken when runtime is empty or relative, or ownFolder is unset or refuses it.
    return "/tmp/hendle-sim-" + std::to_string(uid);
}
