// The record-set readers: GetRecords_File over any settings-file text, and GetRecords_Serial over
// any replies, each followed by the sort the restore does. Input: the first byte's bit 0 chooses
// equations or users, bit 1 the instrument (then the rest is a reply script, and the set read is
// written back with SetRecords_Serial over what is left of it) or the file, bits 2-3 the tries.
#include <cstring>
#include <string>
#include <string_view>

#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplyRig.h"
#include "session/InstrumentSession.h"
#include "session/RecordSets.h"

namespace {

void CheckSet(const RecordSet& set) {
    FUZZ_CHECK(set.count >= 0 && set.count <= 100, "count " + std::to_string(set.count));
    FUZZ_CHECK(set.count == 0 || set.records != nullptr, "records missing");
    for (int32_t i = 0; i < set.count; ++i) {
        const RecordEntry& r = set.records[i];
        FUZZ_CHECK(r.name.size() <= 32, "a name longer than a record's name may be");
        FUZZ_CHECK(!r.text.empty(), "an empty record counted in the set");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t kind = (data[0] & 1) ? kRecordUsers : kRecordEquations;
    const bool serial = (data[0] & 2) != 0;
    const uint32_t tries = 1 + ((data[0] >> 2) & 3);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    InstrumentSession session(nullptr);
    RecordSet set;
    if (serial) {
        fuzzsupport::OpenSession(session, kTypeHendle, rest, tries);
        const int32_t r = GetRecords_Serial(&session, &set, kind);
        // A list cut short is a failure of the read, never a success with fewer entries.
        FUZZ_CHECK(r <= 1 && r != status::kMissingArgument, "GetRecords_Serial gave " + std::to_string(r));
        CheckSet(set);
        if (r == 1) {
            SetRecords_Serial(&session, &set, kind);
            CheckSet(set);
        }
        fuzzsupport::CloseLink(session.link);
        return 0;
    }
    // The reader is given the whole file as one terminated text.
    const std::string text(rest);
    const int32_t r = GetRecords_File(&session, &set, kind, text.c_str());
    FUZZ_CHECK(r == 1 || r == 0, "GetRecords_File gave " + std::to_string(r));
    CheckSet(set);
    if (r == 1) {
        AlphabetizeRecords(&session, &set, kind);
        CheckSet(set);
    }
    return 0;
}
