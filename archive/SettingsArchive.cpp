// The part of the archive every build has: the operator's words, the choice between a file and a
// server, the addresses and settings fit to show.
#include "archive/SettingsArchive.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/ArchiveBackends.h"
#include "core/Text.h"
#include "platform/PathNames.h"

namespace {

constexpr std::string_view kServerSchemes[] = {"postgresql://", "postgres://"};

// The settings keys that hold a secret by name: the modem's APN password, its authentication key,
// and the name older modem firmware gives the same key.
constexpr std::string_view kSecretSettingKeys[] = {"passwd", "authkey", "teakey"};

// Any other key is taken for a secret when its name says so: a setting added later for another
// password or key is hidden before anyone remembers to list it.
constexpr std::string_view kSecretNameParts[] = {"pass", "pwd", "secret"};
constexpr std::string_view kSecretNameEnding = "key";

// The key of a settings file line that holds no setting of its own.
constexpr std::string_view kDigestKey = "digest";

// Hides the value of every query parameter whose name speaks of a password (password,
// sslpassword), up to the next '&'.
std::string HideQueryPasswords(std::string shown, std::size_t queryStart) {
    std::size_t pos = queryStart;
    while (pos < shown.size()) {
        std::size_t end = shown.find('&', pos);
        if (end == std::string::npos) end = shown.size();
        const std::size_t equals = shown.find('=', pos);
        if (equals != std::string::npos && equals < end &&
            ToLowerAscii(std::string_view(shown).substr(pos, equals - pos)).find("password") != std::string::npos) {
            shown.replace(equals + 1, end - equals - 1, kHiddenSecret);
            end = equals + 1 + std::string_view(kHiddenSecret).size();
        }
        pos = end + 1;
    }
    return shown;
}

}  // namespace

const char* ArchiveErrorText(ArchiveError error) {
    switch (error) {
        case ArchiveError::None: return "no error";
        case ArchiveError::Unavailable: return "this build keeps no update history";
        case ArchiveError::BadLocation: return "the archive's location is neither a file nor a PostgreSQL address";
        case ArchiveError::Locked: return "the archive is locked by another program";
        case ArchiveError::Damaged: return "the file is not a database or is damaged";
        case ArchiveError::Foreign: return "the database belongs to another program";
        case ArchiveError::NewerSchema: return "the archive was written by a newer updater";
        case ArchiveError::Unreachable: return "the archive's server cannot be reached";
        case ArchiveError::Denied: return "the archive refused access";
        case ArchiveError::Failed: return "the archive failed";
        case ArchiveError::Replaced: return "the history file was removed or replaced during the update";
    }
    return "the archive failed";
}

std::string ArchiveTroubleText(const ArchiveStatus& status) {
    std::string text = ArchiveErrorText(status.error);
    if (!status.detail.empty()) text += " (" + status.detail + ")";
    return text;
}

std::string ArchiveTimeOf(std::string typed) {
    for (std::string_view tail : {" UTC", "UTC", "Z", "z"}) {
        if (typed.size() > tail.size() && std::string_view(typed).substr(typed.size() - tail.size()) == tail) {
            typed.resize(typed.size() - tail.size());
            break;
        }
    }
    if (typed.size() > 10 && (typed[10] == 'T' || typed[10] == 't')) typed[10] = ' ';
    return typed;
}

bool IsServerLocation(const std::string& location) {
    for (std::string_view scheme : kServerSchemes) {
        if (std::string_view(location).substr(0, scheme.size()) == scheme) return true;
    }
    return false;
}

std::string ShownLocation(const std::string& location) {
    // Any address ("scheme://"), not only a server's: one the archive refuses is shown too.
    const std::size_t scheme = location.find("://");
    if (scheme == std::string::npos || scheme == 0) return location;
    for (std::size_t i = 0; i < scheme; ++i) {
        const unsigned char c = static_cast<unsigned char>(location[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return location;
    }
    std::string shown = location;
    const std::size_t start = scheme + 3;
    // The user part ends at the address's last '@': a password that holds a '/', '?' or '@' of its
    // own, written without escapes, is still hidden whole (at worst a little more is hidden).
    const std::size_t at = shown.rfind('@');
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = shown.find(':', start);
        if (colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, kHiddenSecret);
        }
    }
    const std::size_t query = shown.find('?', start);
    if (query == std::string::npos) return shown;
    return HideQueryPasswords(std::move(shown), query + 1);
}

bool IsSecretSettingKey(const std::string& key) {
    const std::string name = ToLowerAscii(TrimAscii(key));
    for (std::string_view secret : kSecretSettingKeys) {
        if (name == secret) return true;
    }
    for (std::string_view part : kSecretNameParts) {
        if (name.find(part) != std::string::npos) return true;
    }
    return name.size() >= kSecretNameEnding.size() &&
           std::string_view(name).substr(name.size() - kSecretNameEnding.size()) == kSecretNameEnding;
}

namespace {

// %XX back to its byte; anything that is not a whole escape stays as it is.
std::string PercentDecoded(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ShownSettings(const std::string& settingsText) {
    std::vector<std::pair<std::string, std::string>> shown;
    std::string_view rest(settingsText);
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only key="value" lines hold settings: the header and blank lines do not.
        const std::size_t opening = line.find("=\"");
        if (opening == std::string_view::npos || opening == 0) continue;
        std::string key(line.substr(0, opening));
        if (key == kDigestKey) continue;
        // The value ends at the next double quote, as the program reads it back.
        std::string_view value = line.substr(opening + 2);
        value = value.substr(0, value.find('"'));
        // A value the file could not hold between quotes is written escaped, key*="..." with %XX:
        // shown under its own key, its bytes back as they were (the screen shows them escaped).
        std::string text(value);
        if (key.size() > 1 && key.back() == '*') {
            key.pop_back();
            text = PercentDecoded(value);
        }
        shown.emplace_back(key, IsSecretSettingKey(key) ? std::string(kHiddenSecret) : text);
    }
    return shown;
}

std::unique_ptr<SettingsArchive> OpenSettingsArchive(const std::string& location, ArchiveStatus* status) {
    return OpenSettingsArchive(location, status, ArchiveOptions{});
}

std::unique_ptr<SettingsArchive> OpenSettingsArchive(const std::string& location, ArchiveStatus* status,
                                                     const ArchiveOptions& options) {
    ArchiveStatus ignored;
    if (!status) status = &ignored;
    *status = {};
    if (IsServerLocation(location)) return OpenPostgresArchive(location, options, status);
    // An address of any other kind ("mysql://", "http://") is no file name either.
    if (location.empty() || location.find("://") != std::string::npos) {
        *status = {ArchiveError::BadLocation, location.empty() ? "no location" : ShownLocation(location)};
        return nullptr;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(FileSystemPath(location), ec)) {
        *status = {ArchiveError::BadLocation, location + " is a folder"};
        return nullptr;
    }
    return OpenSqliteArchive(location, options, status);
}
