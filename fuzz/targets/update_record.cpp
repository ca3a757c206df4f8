// The update record's readers: ParseUpdateRecord over any text and ReadUpdateRecord over the same
// bytes as a file, then everything a run does with a record it found (its description, the names
// it is kept under, the match against the instrument on the port).
//
// A record that reads must read the same when this program writes it out again, or a run that
// rewrites it at its next stage would carry on a different update.
#include <string>
#include <vector>

#include "app/UpdateRecord.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string Fields(const UpdateRecord& r) {
    return UpdateRecordText(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    UpdateRecord parsed;
    std::string reason;
    const int32_t r = ParseUpdateRecord(text, &parsed, &reason);
    FUZZ_CHECK(r == 1 || r == -30, "ParseUpdateRecord gave " + std::to_string(r));
    FUZZ_CHECK(r == 1 || !reason.empty(), "a refusal without a reason");

    const std::string path = fuzzsupport::WriteScratchFile("Hendle.update.txt", text);
    UpdateRecord read;
    std::string readReason;
    const int32_t fromFile = ReadUpdateRecord(path, &read, &readReason);
    fuzzsupport::RemoveScratchFile(path);
    // The file reader refuses what is far too large before reading it; anything else it reads as
    // the text.
    FUZZ_CHECK(fromFile == r || (fromFile == -30 && size > 16 * 1024),
               "file " + std::to_string(fromFile) + ", text " + std::to_string(r));
    if (r != 1) return 0;

    const std::string written = UpdateRecordText(parsed);
    UpdateRecord back;
    FUZZ_CHECK(ParseUpdateRecord(written, &back, &reason) == 1, "the rewritten record does not read: " + reason);
    FUZZ_CHECK(Fields(back) == Fields(parsed), "the rewritten record reads differently");

    (void)RecordDescription(parsed);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::string tag = KeptRecordTag(parsed, attempt);
        FUZZ_CHECK(!tag.empty() && tag.find('/') == std::string::npos, "kept under \"" + tag + "\"");
    }

    std::vector<FoundRecord> found(2);
    found[0].path = "a";
    found[0].record = parsed;
    found[1].path = "b";
    found[1].record = parsed;
    found[1].record.serialNumber.clear();
    for (int kind = 0; kind < 4; ++kind) {
        InstrumentSeen seen;
        seen.inLoader = kind == 0;
        seen.typeIndex = kind == 1 ? parsed.typeIndex : kind;
        seen.serialNumber = kind == 1 ? parsed.serialNumber : kind == 2 ? parsed.newSerial : std::string();
        const ResumeMatch match = MatchUnfinishedUpdates(found, seen);
        for (std::size_t c : match.candidates) FUZZ_CHECK(c < found.size(), "candidate out of range");
        FUZZ_CHECK((match.decision == ResumeDecision::None) == match.candidates.empty(),
                   "decision and candidates disagree");
    }
    return 0;
}
