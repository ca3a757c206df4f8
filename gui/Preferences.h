// The window's preferences, kept per user with QSettings (the registry on Windows) under the
// maker's organisation and the loader's name, where the maker's earlier updaters kept them.
#pragma once

#include <string>

constexpr const char* kPreferencesOrganisation = "Velmora Devices, Inc";
constexpr const char* kPreferencesApplication = "TovoBSL";

struct Preferences {
    bool findAllComms = false;
    // Always true: the log is verbose on every run, and stored so for the maker's other tools.
    bool verboseLog = true;
    std::string commPort;  // the chosen port's path; empty when there was none
    // "WebHost": where the version check and the feedback form go. Only read, never written, so
    // a stored value is always someone's deliberate choice.
    std::string webHost;
    // "HistoryDb": the update history's place, a SQLite file or a "postgresql://" address. Only
    // read, like WebHost; empty: the working folder's own file.
    std::string historyDb;
    // "TrustedKeys": a folder of public keys trusted for firmware files besides the maker's;
    // empty: the maker's key alone.
    std::string trustedKeys;
    // "RequireSigned": a firmware file without a trusted signature is refused (factory use).
    bool requireSigned = false;
};

// What start-up takes from the stored preferences: FindAllComms, CommPort, WebHost, HistoryDb,
// TrustedKeys and RequireSigned. VerboseLog is never read back (a stored false must not quieten
// the log a support call relies on).
Preferences ReadPreferences();
void WritePreferences(const Preferences& preferences);
