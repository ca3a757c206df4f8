// Signed firmware files on the command line, against the simulated reader on a line in memory:
// every kind of file, with and without --require-signed, judged by the instrument's whole state
// (a refused file leaves it exactly as it was), the result event and the history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/FirmwareSelection.h"
#include "cli/Cli.h"
#include "core/InstrumentTypes.h"
#include "firmware/CarriedImage.h"
#include "firmware/Generator.h"
#include "platform/Digest.h"
#include "sim/State.h"
#include "tests/support/SignedFiles.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateChanges.h"
#include "tests/cli/RunCli.h"

using ::testing::HasSubstr;
using signedfiles::TestKey;

namespace {

// Keeps, besides the status and the printed text, every event line parsed as JSON; Find returns a
// pointer into that vector, or nullptr when no event matches, which is why callers ASSERT_NE
// before they dereference.
struct CliResult : CliRun {
    std::vector<nlohmann::json> events;  // with --events json

    // The first matching event wins, so with several events of one kind the earliest is returned.
    // An empty caption matches any event of the kind; an event without a caption reads as ""
    // through value(), so a non-empty caption never matches it.
    const nlohmann::json* Find(const std::string& kind, const std::string& caption = {}) const {
        for (const nlohmann::json& e : events)
            if (e["event"] == kind && (caption.empty() || e.value("caption", "") == caption)) return &e;
        return nullptr;
    }
};

// Only lines that begin with '{' are taken as events, so plain text printed in between is skipped;
// a line that begins with '{' but is not whole JSON makes parse throw, which fails the test.
CliResult Cli(std::vector<std::string> args) {
    CliResult r{RunArgs(std::move(args)), {}};
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] == '{') r.events.push_back(nlohmann::json::parse(line));
    return r;
}

// The reader's firmware 1.60 as its maker would ship it, unsigned.
std::string WriteFirmware(const std::string& path) {
    WriteWholeFile(path, fwgen::ToTiText(fwgen::MakeFamilyImage(kTypeHendle, "1.60")));
    return path;
}

// One byte of program code changed, the file still a good TI-Text file.
void ChangeOneByte(const std::string& path) {
    std::string text = ReadWholeFile(path);
    // The offset just past the first line end, where the first data line of the TI-Text file
    // begins.
    const std::size_t data = text.find('\n') + 1;
    // The fourth character of that line is a hex digit. Writing '1' over '0' and '0' over anything
    // else always changes it and keeps it a hex digit, so the file still parses but its bytes no
    // longer match the signature.
    text[data + 3] = text[data + 3] == '0' ? '1' : '0';
    WriteWholeFile(path, text);
}

// Moves the signature file with the firmware so it still sits beside it under the new name:
// content and signature are untouched, and only the version the name gives differs from what was
// signed.
void Rename(const std::string& from, const std::string& to) {
    std::filesystem::rename(from, to);
    std::filesystem::rename(from + kSignatureSuffix, to + kSignatureSuffix);
}

// RefusedUnsigned is kept apart from Refused because the two end with different words and a
// different firmware_signature value ("unsigned" against "refused").
enum class Expect { Loads, Refused, RefusedUnsigned };

// One kind of firmware file, with the outcome expected without --require-signed and with it.
struct FileCase {
    const char* name;
    // Makes the firmware file in folder (signing it with the keys as the case says); returns its path.
    std::function<std::string(const std::string& folder, const TestKey& trusted, const TestKey& foreign)> make;
    Expect withoutRequire;
    Expect withRequire;
    // Empty means that any refusal text passes this check, since HasSubstr("") matches every
    // string.
    const char* problem;  // a part of the refusal's words
};

// Each case writes "HQ 1.60.txt", whose name agrees with the 1.60 image inside; only
// RenamedToAnotherVersion breaks that agreement.
const FileCase kFiles[] = {
    {"SignedByATrustedKey",
     [](const std::string& folder, const TestKey& trusted, const TestKey&) {
         const std::string file = WriteFirmware(folder + "/HQ 1.60.txt");
         signedfiles::Sign(file, trusted);
         return file;
     },
     Expect::Loads, Expect::Loads, ""},
    {"ChangedAfterSigning",
     [](const std::string& folder, const TestKey& trusted, const TestKey&) {
         const std::string file = WriteFirmware(folder + "/HQ 1.60.txt");
         signedfiles::Sign(file, trusted);
         ChangeOneByte(file);
         return file;
     },
     Expect::Refused, Expect::Refused, "changed"},
    {"RenamedToAnotherVersion",
     [](const std::string& folder, const TestKey& trusted, const TestKey&) {
         const std::string file = WriteFirmware(folder + "/HQ 1.60.txt");
         signedfiles::Sign(file, trusted);
         Rename(file, folder + "/HQ 1.70.txt");
         return folder + "/HQ 1.70.txt";
     },
     Expect::Refused, Expect::Refused, "1.70"},
    {"Unsigned",
     [](const std::string& folder, const TestKey&, const TestKey&) { return WriteFirmware(folder + "/HQ 1.60.txt"); },
     Expect::Loads, Expect::RefusedUnsigned, ""},
    {"SignedByAForeignKey",
     [](const std::string& folder, const TestKey&, const TestKey& foreign) {
         const std::string file = WriteFirmware(folder + "/HQ 1.60.txt");
         signedfiles::Sign(file, foreign);
         return file;
     },
     Expect::Refused, Expect::Refused, "trust"},
    {"WithADamagedSignature",
     [](const std::string& folder, const TestKey& trusted, const TestKey&) {
         const std::string file = WriteFirmware(folder + "/HQ 1.60.txt");
         signedfiles::Sign(file, trusted);
         // Keeps only the first 40 characters of the signature file, so the signature is still
         // there but cut short.
         WriteWholeFile(file + kSignatureSuffix, ReadWholeFile(file + kSignatureSuffix).substr(0, 40));
         return file;
     },
     Expect::Refused, Expect::Refused, ""},
};

// One row of the table: a file kind paired with one setting of --require-signed.
struct TableCase {
    const FileCase* file;
    bool requireSigned;
};

// Lets gtest print a case as its file name and flag in failure messages, not as raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.file->name << (c.requireSigned ? ", --require-signed" : "");
}

// Gives each instance a name such as "Unsigned_RequireSigned", built from letters and underscores
// only.
std::string NameOf(const ::testing::TestParamInfo<TableCase>& info) {
    return std::string(info.param.file->name) + (info.param.requireSigned ? "_RequireSigned" : "_SignedOrNot");
}

// Six file kinds times two settings gives twelve cases. The pointers point into kFiles, a
// namespace-scope array, so they stay valid for the whole run.
std::vector<TableCase> Table() {
    std::vector<TableCase> cases;
    for (const FileCase& f : kFiles)
        for (bool require : {false, true}) cases.push_back({&f, require});
    return cases;
}

class FirmwareFiles : public ::testing::TestWithParam<TableCase> {};

// Each case starts a fresh simulated instrument at 1.50, makes the file, runs one update and then
// judges by the outcome the table expects for it.
TEST_P(FirmwareFiles, LoadOnlyAsTheirSignatureAllowsAndARefusalTouchesNothing) {
    const FileCase& c = *GetParam().file;
    const bool require = GetParam().requireSigned;
    const Expect expect = require ? c.withRequire : c.withoutRequire;

    SimBench bench("HQ", "1.50");
    bench.Start();
    // The state is kept as text too, so a refusal can be checked against it as a whole and not
    // field by field.
    const sim::InstrumentState before = bench.State();
    const std::string beforeText = sim::StateText(before);

    TempDir files;
    // Only the trusted key is put in this folder. The foreign key is made but never trusted, so
    // anything it signed has no trusted signer.
    const std::string keys = files.file("keys");
    std::filesystem::create_directories(keys);
    const TestKey trusted = signedfiles::MakeKey("line");
    const TestKey foreign = signedfiles::MakeKey("stranger");
    signedfiles::Trust(keys, trusted);
    const std::string file = c.make(files.path(), trusted, foreign);
    // The digest of the file as it lies on disk after make. For ChangedAfterSigning that is the
    // changed file, and the result event must give it even when the file is refused.
    const std::string digest = Sha256Hex(ReadWholeFile(file));
    const std::string shortName = std::filesystem::path(file).filename().string();

    std::vector<std::string> args = {"--rep",         "--firmware", file,       "--port", bench.Port(),
                                     "--work-folder", bench.Work(), "--trusted-keys", keys, "--yes",
                                     "--events",      "json"};
    if (require) args.push_back("--require-signed");
    const CliResult run = Cli(args);
    const nlohmann::json* result = run.Find("result");
    ASSERT_NE(result, nullptr) << run.out << run.err;
    EXPECT_EQ((*result)["firmware_sha256"], digest);
    // The errors log is read for every case: it names the file and its digest whether the file
    // loaded or not.
    const std::string log = ReadWholeFile(bench.Work() + "/Hendle Firmware Updater.errors.txt");
    EXPECT_THAT(log, HasSubstr("Firmware file " + file + " (sha256 " + digest + "): "));

    if (expect == Expect::Loads) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ((*result)["outcome"], "updated");
        const sim::InstrumentState after = bench.State();
        EXPECT_EQ(after.identity, "HQ 1.60");
        EXPECT_EQ(after.settings, updatechanges::SettingsAfterUpdate("HQ", before.settings, after.settings));
        // Of the cases that load, only this one is signed; Unsigned loads only without
        // --require-signed and is then named "unsigned".
        const bool isSigned = std::string(c.name) == "SignedByATrustedKey";
        const std::string signer = isSigned ? signedfiles::SignerText(trusted) : "unsigned";
        EXPECT_EQ((*result)["firmware_signature"], signer);
        EXPECT_THAT(log, HasSubstr(isSigned ? "signed by " + signedfiles::SignerText(trusted) : "): unsigned"));

        // The history keeps the same two facts.
        const CliResult history = Cli({"--history", "--work-folder", bench.Work(), "--events", "json"});
        ASSERT_EQ(history.status, 0) << history.err;
        const nlohmann::json* entry = history.Find("history");
        ASSERT_NE(entry, nullptr) << history.out;
        EXPECT_EQ((*entry)["firmware_sha256"], digest);
        EXPECT_EQ((*entry)["firmware_signature"], signer);
        return;
    }

    // Refused when the file was opened: before the port was opened, the instrument exactly as it was.
    EXPECT_EQ(run.status, 1);
    // "not-started" and zero erases together show that the refusal came before anything was
    // written to the instrument.
    EXPECT_EQ((*result)["outcome"], "not-started");
    EXPECT_EQ((*result)["reason"], "File Error");
    EXPECT_EQ(sim::StateText(bench.State()), beforeText);
    EXPECT_EQ(bench.Snapshot().erases, 0);
    // No step event at all means no update step began.
    EXPECT_EQ(run.Find("step"), nullptr);
    const nlohmann::json* told = run.Find("message", "File Error");
    ASSERT_NE(told, nullptr) << run.out;
    const std::string text = (*told)["text"];
    EXPECT_THAT(text, HasSubstr("\"" + shortName + "\""));
    if (expect == Expect::RefusedUnsigned) {
        // An unsigned file under --require-signed gets exactly the fixed wording from
        // UnsignedRefusedText, not the general refusal text.
        EXPECT_EQ(text, UnsignedRefusedText(shortName));
        EXPECT_THAT(text, HasSubstr("is not signed, and this updater only loads signed files"));
        EXPECT_EQ((*result)["firmware_signature"], "unsigned");
    } else {
        // Every other refusal names the file and then the problem; rows whose problem is empty
        // pass the second check whatever the reason says.
        EXPECT_THAT(text, HasSubstr("\"" + shortName + "\" was refused: "));
        EXPECT_THAT(text, HasSubstr(c.problem));
        EXPECT_EQ((*result)["firmware_signature"], "refused");
        EXPECT_THAT(log, HasSubstr("refused"));
    }
}

INSTANTIATE_TEST_SUITE_P(SignedOrNot, FirmwareFiles, ::testing::ValuesIn(Table()), NameOf);

// The carried image needs no file and no key: it is part of the program, checked at start-up.
// --require-signed loads it, and the result event and the history name it with its digest.
TEST(CarriedImage, IsLoadedWhenOnlySignedFilesAreAndIsNamedInTheEventAndTheHistory) {
    SimBench bench("HQ", "1.50");
    bench.Start();
    const CliResult run =
        Cli({"--port", bench.Port(), "--work-folder", bench.Work(), "--require-signed", "--yes", "--events", "json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // With no --firmware, the image carried in the program is loaded, which takes the instrument
    // from 1.50 to 1.58.
    EXPECT_EQ(bench.State().identity, "HQ 1.58");
    const nlohmann::json* result = run.Find("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ((*result)["firmware_sha256"], carried::kImageSha256);
    EXPECT_EQ((*result)["firmware_signature"], "carried image");

    const CliResult table = Cli({"--history", "--work-folder", bench.Work()});
    ASSERT_EQ(table.status, 0) << table.err;
    std::istringstream lines(table.out);
    std::string heading, row;
    std::getline(lines, heading);  // "Update history in ..."
    // The second line holds the column headings and the third the first row of the table.
    std::getline(lines, heading);
    std::getline(lines, row);
    EXPECT_THAT(heading, HasSubstr("Firmware      Signature"));
    EXPECT_THAT(row, HasSubstr("1.50 -> 1.58  carried image"));
    // The column must line up: the row's signature begins at the same character as its heading.
    EXPECT_EQ(heading.find("Signature"), row.find("carried image"));
    const CliResult json = Cli({"--history", "--work-folder", bench.Work(), "--events", "json"});
    const nlohmann::json* entry = json.Find("history");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ((*entry)["firmware_sha256"], carried::kImageSha256);
    EXPECT_EQ((*entry)["firmware_signature"], "carried image");
}

// A trusted keys folder that cannot be read, or holds a file that is no key, stops everything
// before the port is opened, and says which.
TEST(TrustedKeysFolder, ThatCannotBeReadStartsNothingAndIsNamed) {
    SimBench bench("HQ", "1.50");
    bench.Start();
    const std::string before = sim::StateText(bench.State());
    TempDir files;
    const std::string damaged = files.file("damaged");
    std::filesystem::create_directories(damaged);
    // A .pub file that cannot be taken as a key, so the refusal has to name that file rather than
    // the folder.
    WriteWholeFile(damaged + "/line.pub", "hendle-public-key 1\nname=\"line\"\nkey=\"00\"\n");
    struct Case {
        const char* what;
        std::string folder;
        std::string named;  // what the message names
    } cases[] = {
        {"a folder that is not there", files.file("missing"), files.file("missing")},
        {"a key file that is none", damaged, "line.pub"},
    };
    // Both cases use the same instrument, so each must also leave it exactly as it was at the
    // start.
    for (const Case& c : cases) {
        const CliResult run = Cli({"--rep", "--port", bench.Port(), "--work-folder", bench.Work(), "--trusted-keys",
                                   c.folder, "--yes", "--events", "json"});
        EXPECT_EQ(run.status, 1) << c.what;
        const nlohmann::json* told = run.Find("message", "Trusted Keys Error");
        ASSERT_NE(told, nullptr) << c.what << ": " << run.out << run.err;
        EXPECT_THAT((*told)["text"].get<std::string>(), HasSubstr(c.named)) << c.what;
        EXPECT_THAT((*told)["text"].get<std::string>(), HasSubstr("cannot read its trusted keys")) << c.what;
        const nlohmann::json* result = run.Find("result");
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ((*result)["outcome"], "not-started") << c.what;
        EXPECT_EQ((*result)["reason"], "Trusted Keys Error") << c.what;
        EXPECT_EQ(sim::StateText(bench.State()), before) << c.what;
    }
}

}  // namespace
