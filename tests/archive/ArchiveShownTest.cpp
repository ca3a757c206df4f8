// What the archive shows: settings without their secrets, addresses without their passwords, and
// the locations it refuses before it opens anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/SettingsArchive.h"
#include "tests/support/TempDir.h"

namespace {

std::string GoldenSettings(const std::string& name) {
    return ReadWholeFile(std::string(HENDLE_SOURCE_DIR) + "/tests/session/golden/" + name + ".settings.txt");
}

// The keys of every key="value" line of a settings file's text.
std::vector<std::string> KeysOf(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t opening = line.find("=\"");
        if (opening != std::string::npos) keys.push_back(line.substr(0, opening));
        start = end + 1;
    }
    return keys;
}

// Every key the program writes in a settings file (session/SettingsFile.cpp and the instruments'
// rows of session/SettingRows.cpp), but the secrets.
std::vector<std::string> WrittenKeys() {
    std::vector<std::string> keys = {
        "digest", "type",
        // the loggers
        "deviceid", "name", "sn", "trait", "wake", "padc", "ports", "depth", "ADC15 slopes", "ADC15 offsets",
        "ADC30 slopes", "ADC30 offsets", "rmode", "rch", "rsch", "data", "site", "lat", "lon", "timezone",
        "report", "apn", "user", "host", "ipport", "TovoBuild",
        // the digital sensor
        "identity", "address", "addressInt", "calibration", "calibration2",
        // the instruments
        "lang", "contr", "config", "fvals", "uvals", "units", "adc", "adccal", "calprefs", "PCUnits", "sample",
        "usage", "adc15", "adc30", "location", "chai", "extCal", "tadj", "hadj", "tau", "wtoffset", "wtfactory",
        "p1offset", "sys", "auto", "sensor"};
    char numbered[16];
    for (int i = 0; i < 100; ++i) {
        for (const char* prefix : {"cal", "user", "eqn"}) {
            if (std::string(prefix) == "cal" && i >= 20) continue;
            std::snprintf(numbered, sizeof numbered, "%s%02d", prefix, i);
            keys.push_back(numbered);
        }
    }
    return keys;
}

TEST(SettingSecretsTest, TheSecretKeysAndTheNameRuleCatchNothingElseTheProgramWrites) {
    for (const std::string& key : WrittenKeys()) EXPECT_FALSE(IsSecretSettingKey(key)) << key;
    // The golden files hold what the program writes for each kind of instrument.
    for (const char* file : {"hendle", "orlan", "sensor"}) {
        for (const std::string& key : KeysOf(GoldenSettings(file))) {
            EXPECT_EQ(IsSecretSettingKey(key), key == "passwd" || key == "authkey") << file << ": " << key;
        }
    }
    for (const char* key : {"passwd", "authkey", "teakey", "PASSWD", "AuthKey", " authkey ", "apnpassword",
                            "sslpwd", "client_secret", "apikey", "TeaKey"}) {
        EXPECT_TRUE(IsSecretSettingKey(key)) << key;
    }
}

TEST(SettingSecretsTest, ShownSettingsHideTheModemsPasswordAndKeyAndShowTheRest) {
    const std::string text = GoldenSettings("orlan");
    const auto shown = ShownSettings(text);
    // Every key="value" line but the digest, in the file's order.
    std::vector<std::string> expectedKeys = KeysOf(text);
    ASSERT_EQ(expectedKeys.at(0), "digest");
    expectedKeys.erase(expectedKeys.begin());
    std::vector<std::string> keys;
    for (const auto& [key, value] : shown) keys.push_back(key);
    EXPECT_EQ(keys, expectedKeys);

    for (const auto& [key, value] : shown) {
        if (key == "passwd" || key == "authkey") {
            EXPECT_EQ(value, kHiddenSecret) << key;
        } else {
            EXPECT_NE(text.find(key + "=\"" + value + "\"\r\n"), std::string::npos) << key << " shows " << value;
        }
        EXPECT_EQ(value.find("s3cret"), std::string::npos) << key;
        EXPECT_EQ(value.find("0123456789ABCDEF"), std::string::npos) << key;
    }
    EXPECT_EQ(shown.front(), (std::pair<std::string, std::string>{"type", "Orlan"}));
    EXPECT_EQ(shown.at(7), (std::pair<std::string, std::string>{"ports", "1 2 3 0 7"}));
    EXPECT_EQ(shown.at(9), (std::pair<std::string, std::string>{"ADC15 slopes", "101 102 103 104 105"}));
}

TEST(SettingSecretsTest, OnlyWholeKeyValueLinesAreShown) {
    using Shown = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::string text;
        Shown shown;
    };
    const Case cases[] = {
        {"line feeds alone", "type=\"HQ\"\nname=\"a\"\n", {{"type", "HQ"}, {"name", "a"}}},
        {"a last line without its end", "type=\"HQ\"\r\nname=\"a\"", {{"type", "HQ"}, {"name", "a"}}},
        {"a secret without quotes is no setting", "passwd=s3cret\r\nteakey=\"k\"\r\n", {{"teakey", "***"}}},
        {"the value ends at its next quote", "name=\"a\"b\"\r\n", {{"name", "a"}}},
        {"a value never runs past its line", "name=\"a\r\npasswd=\"x\"\r\n", {{"name", "a"}, {"passwd", "***"}}},
        {"no key", "=\"x\"\r\n\r\n   \r\n", {}},
        // A value the file had to escape is shown under its own key, and a secret stays hidden.
        {"an escaped value", "name*=\"A%0Asn=%22Z%22\"\r\n", {{"name", "A\nsn=\"Z\""}}},
        {"an escaped secret", "authkey*=\"k%22ey\"\r\npasswd*=\"p%0A\"\r\n", {{"authkey", "***"}, {"passwd", "***"}}},
        {"an empty text", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ShownSettings(c.text), c.shown) << c.what;
}

TEST(ArchiveLocationTest, AddressesAreShownWithoutTheirPasswords) {
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://hendle:s3cret@db.example:5432/history", "postgresql://hendle:***@db.example:5432/history"},
        {"postgres://hendle@db.example/history", "postgres://hendle@db.example/history"},
        {"postgresql://db.example:5432/history", "postgresql://db.example:5432/history"},
        {"postgresql://db.example/history?user=hendle&password=s3cret&sslmode=require",
         "postgresql://db.example/history?user=hendle&password=***&sslmode=require"},
        {"postgresql://u:p%40ss@h/db?sslpassword=x", "postgresql://u:***@h/db?sslpassword=***"},
        {"postgresql://u:pa/ss?w@h/db", "postgresql://u:***@h/db"},
        {"/var/lib/hendle/history.sqlite", "/var/lib/hendle/history.sqlite"},
        {"C:\\Users\\op:x@y\\history.sqlite", "C:\\Users\\op:x@y\\history.sqlite"},
    };
    for (const auto& [location, shown] : cases) EXPECT_EQ(ShownLocation(location), shown) << location;
}

TEST(ArchiveLocationTest, OnlyPostgresAddressesAreServers) {
    const std::pair<const char*, bool> cases[] = {
        {"postgresql://h/db", true}, {"postgres://h/db", true},       {"PostgreSQL://h/db", false},
        {"history.sqlite", false},   {"/tmp/postgresql://x", false}, {"", false},
    };
    for (const auto& [location, server] : cases) EXPECT_EQ(IsServerLocation(location), server) << location;
}

TEST(ArchiveLocationTest, ALocationThatIsNoFileNorServerIsRefusedBeforeAnythingIsMade) {
    TempDir dir;
    for (const std::string& location : {std::string(), std::string("mysql://h/db"), dir.path(),
                                       "http://u:s3cret@h/" + std::string(kArchiveFileName)}) {
        ArchiveStatus status;
        EXPECT_EQ(OpenSettingsArchive(location, &status), nullptr) << location;
        EXPECT_EQ(status.error, ArchiveError::BadLocation) << location;
        EXPECT_EQ(status.detail.find("s3cret"), std::string::npos) << status.detail;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ArchiveLocationTest, EveryErrorHasItsOwnWords) {
    std::set<std::string> texts;
    for (ArchiveError e : {ArchiveError::None, ArchiveError::Unavailable, ArchiveError::BadLocation,
                           ArchiveError::Locked, ArchiveError::Damaged, ArchiveError::Foreign,
                           ArchiveError::NewerSchema, ArchiveError::Unreachable, ArchiveError::Denied,
                           ArchiveError::Failed}) {
        texts.insert(ArchiveErrorText(e));
    }
    EXPECT_EQ(texts.size(), 10u);
}

}  // namespace
