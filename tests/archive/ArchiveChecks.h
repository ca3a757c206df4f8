// What the tests of both kinds of archive share: opening with the reason shown on failure, and
// the round trip of entries that every archive must keep whole.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "archive/SettingsArchive.h"

namespace archivecheck {

inline std::string Describe(const ArchiveStatus& status) {
    return std::string(ArchiveErrorText(status.error)) + " (" + status.detail + ")";
}

// Opens location; a failure is a test failure, with its reason.
inline std::unique_ptr<SettingsArchive> OpenArchive(const std::string& location, const ArchiveOptions& options = {}) {
    ArchiveStatus status;
    auto archive = OpenSettingsArchive(location, &status, options);
    EXPECT_TRUE(status.ok()) << location << ": " << Describe(status);
    EXPECT_EQ(archive != nullptr, status.ok());
    return archive;
}

inline bool IsUtcTimeText(const std::string& text) {
    static const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    return std::regex_match(text, form);
}

// The serial numbers of entries, in the order given.
inline std::vector<std::string> SerialsOf(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> serials;
    for (const ArchiveEntry& e : entries) serials.push_back(e.serialNumber);
    return serials;
}

inline void ExpectSameEntry(const ArchiveEntry& expected, const ArchiveEntry& actual) {
    EXPECT_EQ(expected.id, actual.id);
    EXPECT_EQ(expected.family, actual.family);
    EXPECT_EQ(expected.serialNumber, actual.serialNumber);
    EXPECT_EQ(expected.name, actual.name);
    EXPECT_EQ(expected.settings, actual.settings);
    EXPECT_EQ(expected.firmwareBefore, actual.firmwareBefore);
    EXPECT_EQ(expected.firmwareAfter, actual.firmwareAfter);
    EXPECT_EQ(expected.startedAt, actual.startedAt);
    EXPECT_EQ(expected.endedAt, actual.endedAt);
    EXPECT_EQ(expected.station, actual.station);
    EXPECT_EQ(expected.port, actual.port);
    EXPECT_EQ(expected.outcome, actual.outcome);
    EXPECT_EQ(expected.failure, actual.failure);
    EXPECT_EQ(expected.logFile, actual.logFile);
    EXPECT_EQ(expected.firmwareSha256, actual.firmwareSha256);
    EXPECT_EQ(expected.firmwareSigner, actual.firmwareSigner);
}

// Four updates written through open() and read back through a second archive open() gives: every
// field kept, newest first, the filters, and End filling in what an update learned late.
inline void CheckRoundTrip(const std::function<std::unique_ptr<SettingsArchive>()>& open) {
    auto archive = open();
    ASSERT_TRUE(archive);

    ArchiveEntry first;
    first.family = "Hendle";
    first.serialNumber = "HQ-00158";
    first.name = "snow1";
    first.settings = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\ntype=\"HQ\"\r\n"
                     "name=\"snow1\"\r\nsite=\"O'Neil \\\"north\\\" plot; DROP TABLE x\"\r\n";
    first.firmwareBefore = "1.50";
    first.startedAt = "2024-05-01 10:00:00";
    first.station = "bench-1";
    first.port = "/dev/ttyUSB0";
    first.logFile = "/home/op/.local/share/hendle/ports/ttyUSB0/hendle.log";
    first.firmwareSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    first.firmwareSigner = "maker (key 1a2b3c4d5e6f7a8b)";
    ArchiveEntry second;
    second.family = "Orlan";
    second.serialNumber = "ORLN-2020-17";
    second.startedAt = "2024-05-02 08:00:00";
    second.port = "/dev/ttyUSB1";
    ArchiveEntry third = first;  // the same instrument again, begun at the same second as the second
    third.startedAt = second.startedAt;
    third.settings = "type=\"HQ\"\r\nname=\"snow1\"\r\n";
    ArchiveEntry late;  // an update that learned its instrument only after it began
    late.family = "Hendle";
    late.port = "/dev/ttyUSB0";

    for (ArchiveEntry* e : {&first, &second, &third, &late}) {
        const ArchiveStatus status = archive->Begin(e);
        ASSERT_TRUE(status.ok()) << Describe(status);
        EXPECT_GT(e->id, 0);
    }
    EXPECT_LT(first.id, second.id);
    EXPECT_LT(second.id, third.id);
    EXPECT_LT(third.id, late.id);
    EXPECT_TRUE(IsUtcTimeText(late.startedAt)) << late.startedAt;

    first.outcome = "updated";
    first.firmwareAfter = "1.58";
    first.endedAt = "2024-05-01 10:07:30";
    first.settings = "other text: the row's own settings are kept";
    first.serialNumber = "HQ-OTHER";  // likewise its serial number
    second.outcome = "failed";
    second.failure = "loader failed";
    late.outcome = "stopped";
    late.serialNumber = "HQ-00999";
    late.name = "snow9";
    late.settings = "type=\"HQ\"\r\nname=\"snow9\"\r\n";
    for (const ArchiveEntry* e : {&first, &second, &late}) {
        const ArchiveStatus status = archive->End(*e);
        ASSERT_TRUE(status.ok()) << Describe(status);
    }
    ArchiveEntry unknown = first;
    unknown.id = late.id + 1000;
    EXPECT_EQ(archive->End(unknown).error, ArchiveError::Failed);
    archive.reset();

    // Read back through an archive of its own.
    auto reader = open();
    ASSERT_TRUE(reader);
    std::vector<ArchiveEntry> all;
    ASSERT_TRUE(reader->History({}, &all).ok());
    ASSERT_EQ(SerialsOf(all), (std::vector<std::string>{"HQ-00999", "HQ-00158", "ORLN-2020-17", "HQ-00158"}));

    ArchiveEntry expectedFirst = first;
    expectedFirst.serialNumber = "HQ-00158";
    expectedFirst.settings = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\ntype=\"HQ\"\r\n"
                             "name=\"snow1\"\r\nsite=\"O'Neil \\\"north\\\" plot; DROP TABLE x\"\r\n";
    ExpectSameEntry(expectedFirst, all[3]);
    EXPECT_EQ(all[2].outcome, "failed");
    EXPECT_EQ(all[2].failure, "loader failed");
    EXPECT_EQ(all[2].settings, "");
    EXPECT_TRUE(IsUtcTimeText(all[2].endedAt)) << all[2].endedAt;
    EXPECT_EQ(all[1].id, third.id);
    EXPECT_EQ(all[1].outcome, kArchiveRunning);
    EXPECT_EQ(all[1].endedAt, "");
    EXPECT_EQ(all[0].serialNumber, "HQ-00999");
    EXPECT_EQ(all[0].name, "snow9");
    EXPECT_EQ(all[0].settings, late.settings);
    EXPECT_EQ(all[0].outcome, "stopped");
    EXPECT_EQ(all[0].firmwareSha256, "");
    EXPECT_EQ(all[0].firmwareSigner, "");

    struct FilterCase {
        const char* what;
        std::function<void(HistoryQuery&)> ask;
        std::vector<std::string> serials;
    };
    const FilterCase cases[] = {
        {"a family", [](HistoryQuery& q) { q.family = "Hendle"; }, {"HQ-00999", "HQ-00158", "HQ-00158"}},
        {"a serial number", [](HistoryQuery& q) { q.serialNumber = "HQ-00158"; }, {"HQ-00158", "HQ-00158"}},
        {"a port", [](HistoryQuery& q) { q.port = "/dev/ttyUSB1"; }, {"ORLN-2020-17"}},
        {"entries with settings", [](HistoryQuery& q) { q.withSettingsOnly = true; },
         {"HQ-00999", "HQ-00158", "HQ-00158"}},
        {"the newest two", [](HistoryQuery& q) { q.limit = 2; }, {"HQ-00999", "HQ-00158"}},
        {"two filters",
         [](HistoryQuery& q) {
             q.family = "Hendle";
             q.port = "/dev/ttyUSB1";
         },
         {}},
        {"a value that is SQL", [](HistoryQuery& q) { q.family = "Hendle' OR '1'='1"; }, {}},
    };
    for (const FilterCase& c : cases) {
        HistoryQuery query;
        c.ask(query);
        std::vector<ArchiveEntry> found;
        ASSERT_TRUE(reader->History(query, &found).ok()) << c.what;
        EXPECT_EQ(SerialsOf(found), c.serials) << c.what;
    }
}

// "Newest" is the entry written last, whatever the clocks of the stations that wrote them said: a
// station whose clock is a day behind writes an entry that still comes first, in every listing and
// for "the newest settings of this instrument".
inline void CheckNewestIsTheLastWritten(const std::function<std::unique_ptr<SettingsArchive>()>& open) {
    auto archive = open();
    ASSERT_TRUE(archive);
    ArchiveEntry first;
    first.family = "Orlan";
    first.serialNumber = "ORLN-2020-17";
    first.settings = "name=\"first\"\r\n";
    first.startedAt = "2026-05-02 09:00:00";
    first.station = "bench-1";
    ArchiveEntry second = first;  // written after it, by a station whose clock is a day behind
    second.settings = "name=\"second\"\r\n";
    second.startedAt = "2026-05-01 09:30:00";
    second.station = "bench-2";
    ArchiveEntry other;  // another instrument between them, its clock right
    other.family = "Hendle";
    other.serialNumber = "HQ-00158";
    other.startedAt = "2026-05-02 09:10:00";
    for (ArchiveEntry* e : {&first, &other, &second}) ASSERT_TRUE(archive->Begin(e).ok());
    archive.reset();

    auto reader = open();
    ASSERT_TRUE(reader);
    struct Case {
        const char* what;
        HistoryQuery query;
        std::vector<std::string> stations;
    };
    HistoryQuery newestSettings;
    newestSettings.family = "Orlan";
    newestSettings.serialNumber = "ORLN-2020-17";
    newestSettings.withSettingsOnly = true;
    newestSettings.limit = 1;
    const Case cases[] = {
        {"the whole history", {}, {"bench-2", "", "bench-1"}},
        {"the newest settings of the instrument", newestSettings, {"bench-2"}},
    };
    for (const Case& c : cases) {
        std::vector<ArchiveEntry> found;
        ASSERT_TRUE(reader->History(c.query, &found).ok()) << c.what;
        std::vector<std::string> stations;
        for (const ArchiveEntry& e : found) stations.push_back(e.station);
        EXPECT_EQ(stations, c.stations) << c.what;
    }
}

// The tables as the first version of the archive made them (the statements it ran, written out
// here so that they never follow the program's own), holding one update. idColumn is the kind's
// id column ("INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY").
inline std::vector<std::string> VersionOneArchive(const std::string& idColumn) {
    return {
        "CREATE TABLE hendle_schema (version INTEGER NOT NULL)",
        "INSERT INTO hendle_schema (version) VALUES (1)",
        "CREATE TABLE hendle_updates (id " + idColumn +
            ", family TEXT NOT NULL, serial_number TEXT NOT NULL, instrument_name TEXT NOT NULL DEFAULT '', "
            "settings TEXT NULL, firmware_before TEXT NOT NULL DEFAULT '', firmware_after TEXT NOT NULL DEFAULT '', "
            "started_at TEXT NOT NULL, ended_at TEXT NULL, station TEXT NOT NULL DEFAULT '', "
            "port TEXT NOT NULL DEFAULT '', outcome TEXT NOT NULL, failure TEXT NOT NULL DEFAULT '', "
            "log_file TEXT NOT NULL DEFAULT '')",
        "CREATE INDEX hendle_updates_instrument ON hendle_updates (family, serial_number, started_at)",
        "INSERT INTO hendle_updates (family, serial_number, instrument_name, settings, firmware_before, "
        "firmware_after, started_at, ended_at, station, port, outcome, failure, log_file) VALUES ('Hendle', "
        "'HQ-OLD', 'snow0', 'name=\"snow0\"', '1.50', '1.58', '2024-01-02 03:04:05', '2024-01-02 03:10:00', "
        "'bench-0', '/dev/ttyUSB0', 'updated', '', '/tmp/old.log')",
    };
}

// An archive of the first version, made by exec, opens through open(): its update reads as it was
// written, with no firmware digest or signer, and a new update keeps both.
inline void CheckVersionOneIsBroughtUp(const std::function<void(const std::string&)>& exec,
                                       const std::function<std::unique_ptr<SettingsArchive>()>& open,
                                       const std::string& idColumn) {
    for (const std::string& sql : VersionOneArchive(idColumn)) exec(sql);
    auto archive = open();
    ASSERT_TRUE(archive);
    ArchiveEntry added;
    added.family = "Hendle";
    added.serialNumber = "HQ-NEW";
    added.firmwareSha256 = std::string(64, 'c');
    added.firmwareSigner = "unsigned";
    ASSERT_TRUE(archive->Begin(&added).ok());
    archive.reset();

    auto reader = open();
    ASSERT_TRUE(reader);
    std::vector<ArchiveEntry> all;
    ASSERT_TRUE(reader->History({}, &all).ok());
    ASSERT_EQ(SerialsOf(all), (std::vector<std::string>{"HQ-NEW", "HQ-OLD"}));
    EXPECT_EQ(all[0].firmwareSha256, std::string(64, 'c'));
    EXPECT_EQ(all[0].firmwareSigner, "unsigned");
    const ArchiveEntry& old = all[1];
    EXPECT_EQ(old.name, "snow0");
    EXPECT_EQ(old.settings, "name=\"snow0\"");
    EXPECT_EQ(old.firmwareBefore, "1.50");
    EXPECT_EQ(old.firmwareAfter, "1.58");
    EXPECT_EQ(old.startedAt, "2024-01-02 03:04:05");
    EXPECT_EQ(old.endedAt, "2024-01-02 03:10:00");
    EXPECT_EQ(old.station, "bench-0");
    EXPECT_EQ(old.outcome, "updated");
    EXPECT_EQ(old.logFile, "/tmp/old.log");
    EXPECT_EQ(old.firmwareSha256, "");
    EXPECT_EQ(old.firmwareSigner, "");
}

}  // namespace archivecheck
