/*
 * Reads, sorts and writes back an instrument's two record sets, equations and users.
 * GetRecords_Serial asks the instrument for its count and then reads each entry whole through
 * GetValueString. GetRecords_File instead reads the consecutive two-digit keys of a settings text,
 * such as "eqn00" and "eqn01", until one is missing. SetRecords_Serial first sorts the set through
 * AlphabetizeRecords, which derives each name with ExtractNames (user names come out of base64),
 * then sends each record that the command line can carry. Both Get functions empty the set first
 * and leave count at the number of entries actually read.
 */
#include "session/RecordSets.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/LogFile.h"
#include "core/Status.h"
#include "protocol/CommandStatus.h"
#include "core/Text.h"
#include "session/InstrumentSession.h"
#include "session/SessionStatus.h"
#include "session/SessionSupport.h"
#include "session/SettingsLines.h"
#include "protocol/ReplyText.h"

using sessionlib::Contains;
using sessionlib::Exchange;
using sessionlib::Log;

namespace {

// What an instrument is assumed to hold when it does not say.
constexpr int32_t kMaxEquations = 100;
constexpr int32_t kMaxUsers = 25;
// The file numbers records with two digits.
constexpr int32_t kMaxRecords = 100;

// NameBefore compares at most this many characters. The names ExtractNames builds are shorter: at
// most 20 for an equation and 9 for a user.
constexpr std::size_t kNameLength = 32;
constexpr std::size_t kEquationNameLength = 20;
constexpr std::size_t kUserNameLength = 9;

// The array is value-initialized and allocated without throwing. On failure records is null and
// false is returned. Callers only pass a count of at least 1.
bool Allocate(RecordSet* set, int32_t count) {
    set->records.reset(new (std::nothrow) RecordEntry[static_cast<std::size_t>(count)]());
    return set->records != nullptr;
}

// Equal names count as "before", so the sort reverses records of the same name.
bool NameBefore(const RecordEntry& a, const RecordEntry& b) {
    const auto at = [](const std::string& name, std::size_t i) {
        return i < name.size() ? std::toupper(static_cast<unsigned char>(name[i])) : 0;
    };
    for (std::size_t i = 0; i < kNameLength; ++i) {
        const int ca = at(a.name, i);
        const int cb = at(b.name, i);
        // A name that runs out first counts as before, even when the other name ends at the same
        // place. So "AB" goes before "abc", and "AB" before "ab", since the comparison ignores
        // case through toupper.
        if (ca == 0) return true;
        if (ca != cb) return ca < cb;
    }
    return true;
}

// Only the standard alphabet has a value. Anything else, the '=' padding included, gives -1 and
// ends decoding.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

const char* RecordSetName(int32_t kind) {
    switch (kind) {
        case kRecordEquations: return "eqn";
        case kRecordUsers: return "user";
        default: return nullptr;
    }
}

// Decodes four characters at a time and stops at the first character outside the alphabet.
// Trailing characters that do not fill a group of four are never looked at. Output stops at
// capacity, and the number of bytes written is returned.
uint32_t DecodeBase64(const char* text, uint32_t length, unsigned char* out, uint32_t capacity) {
    uint32_t produced = 0;
    for (uint32_t at = 0; at + 4 <= length; at += 4) {
        int v[4];
        int valid = 0;
        for (int k = 0; k < 4; ++k) {
            v[k] = Base64Value(text[at + k]);
            if (v[k] < 0) break;
            ++valid;
        }
        const unsigned bits = (static_cast<unsigned>(valid > 0 ? v[0] : 0) << 18) |
                              (static_cast<unsigned>(valid > 1 ? v[1] : 0) << 12) |
                              (static_cast<unsigned>(valid > 2 ? v[2] : 0) << 6) |
                              static_cast<unsigned>(valid > 3 ? v[3] : 0);
        // A partial group yields one byte fewer than its valid characters. For example, "TWE="
        // gives values 19, 22 and 4, so valid is 3 and two bytes come out: 'M' and 'a'.
        const int bytes = valid >= 2 ? valid - 1 : 0;
        for (int k = 0; k < bytes && produced < capacity; ++k)
            out[produced++] = static_cast<unsigned char>(bits >> (16 - 8 * k));
        if (valid < 4) break;
    }
    return produced;
}

int32_t ExtractNames(InstrumentSession* session, RecordSet* set, int32_t kind) {
    // A set left empty by Release has no block, so it gets kMissingArgument here rather than
    // success.
    if (!set || !set->records) {
        Log(session, LOG_INFO, "ExtractNames found an null record pointer");
        return status::kMissingArgument;
    }
    if (kind == kRecordEquations) {
        for (int32_t i = 0; i < set->count; ++i) {
            RecordEntry& r = set->records[i];
            r.name.clear();
            // An equation's name is its text up to the first blank, cut at 20 characters.
            for (std::size_t n = 0; n < kEquationNameLength && n < r.text.size() && r.text[n] != ' '; ++n) {
                // Equation names cannot hold blanks or commas; these two stand in for them.
                const char c = r.text[n];
                r.name.push_back(c == '_' ? ' ' : c == '`' ? ',' : c);
            }
        }
        return status::kOk;
    }
    if (kind == kRecordUsers) {
        for (int32_t i = 0; i < set->count; ++i) {
            RecordEntry& r = set->records[i];
            // Base64 only shrinks, so a buffer as long as the text always holds the decoded bytes.
            std::vector<unsigned char> decoded(r.text.size());
            const uint32_t length = static_cast<uint32_t>(r.text.size());
            // The length is rounded down to whole groups of four, so a ragged tail is dropped.
            const uint32_t size = DecodeBase64(r.text.c_str(), length / 4 * 4, decoded.data(),
                                               static_cast<uint32_t>(decoded.size()));
            // The user's name is the fourth tab-separated field.
            uint32_t at = 0;
            int tabs = 0;
            while (at < size && tabs < 3)
                if (decoded[at++] == '\t') ++tabs;
            r.name.clear();
            // With fewer than three tabs in the decoded text, the user's name stays empty.
            if (tabs == 3)
                while (at < size && decoded[at] != '\t' && r.name.size() < kUserNameLength)
                    r.name.push_back(static_cast<char>(decoded[at++]));
        }
        return status::kOk;
    }
    Log(session, LOG_INFO, "ExtractNames found an unexpected record type \"%d\"", kind);
    return status::session::kInvalidValue;
}

int32_t AlphabetizeRecords(InstrumentSession* session, RecordSet* set, int32_t kind) {
    if (!RecordSetName(kind)) {
        Log(session, LOG_INFO, "AlphabetizeRecords found an unexpected record type \"%d\"", kind);
        return status::session::kInvalidValue;
    }
    // A kind that passed RecordSetName can still fail here on a null set or block, and that result
    // is passed back unchanged.
    const int32_t r = ExtractNames(session, set, kind);
    if (r < 0) return r;
    RecordEntry* records = set->records.get();
    // This is an insertion sort by NameBefore. Because equal names count as "before", a lifted
    // record moves past every record with its name.
    for (int32_t i = 1; i < set->count; ++i) {
        if (!NameBefore(records[i], records[i - 1])) continue;
        const RecordEntry lifted = records[i];
        int32_t j = i;
        while (j > 0 && NameBefore(lifted, records[j - 1])) {
            records[j] = records[j - 1];
            --j;
        }
        records[j] = lifted;
    }
    return status::kOk;
}

int32_t GetRecords_Serial(InstrumentSession* session, RecordSet* set, int32_t kind) {
    const char* name = RecordSetName(kind);
    if (!name) {
        Log(session, LOG_INFO, "GetRecords_Serial found an unexpected record type \"%d\"", kind);
        return status::session::kInvalidValue;
    }
    if (!session || !set) return status::kMissingArgument;
    if (set->records) {
        Log(session, LOG_INFO, "GetRecords_Serial found a non-null \"%s\" set", name);
        set->records.reset();
    }
    set->count = 0;

    char reply[32];
    int32_t elapsed = 0;
    int32_t count = 0;
    // The count reply must fit the 32-byte buffer. If the exchange fails, the fixed maximum for
    // the kind is used instead of a count.
    const int32_t r =
        Exchange(session, StringPrintf("get -%s\r", name), '>', 2000, reply, sizeof reply, &elapsed);
    // Without a count from the instrument, every place is asked for until one is not there.
    const bool counted = r >= 0;
    if (!counted) {
        count = kind == kRecordEquations ? kMaxEquations : kMaxUsers;
    } else {
        const char* p = reply;
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        // A reply that holds no number gives a count of 0, which ends the call with kNothingDone.
        if (std::sscanf(p, "%d", &count) != 1) count = 0;
    }
    if (count < 0) count = 0;
    // The limit is set by the two-digit record keys of the settings file.
    if (count > kMaxRecords) count = kMaxRecords;
    if (count == 0) {
        Log(session, LOG_INFO, "GetRecords_Serial found no \"%s\" records in instrument", name);
        return status::kNothingDone;
    }
    Log(session, LOG_INFO, "GetRecords_Serial instrument reports %d \"%s\" records", count, name);
    if (!Allocate(set, count)) {
        Log(session, LOG_INFO, "GetRecords_Serial couldn't allocate memory for %d records", count);
        return status::kNoMemory;
    }
    int32_t read = 0;
    int32_t failed = status::kOk;
    for (; read < count; ++read) {
        // No "\r" is added here because GetValueString appends it.
        const std::string command = StringPrintf("get -%s %d", name, read);
        RecordEntry& entry = set->records[read];
        failed = GetValueString(session, command.c_str(), 2000, &entry.text);
        if (failed < 0) break;
    }
    Log(session, LOG_INFO, "GetRecords_Serial retrieved %d of %d \"%s\" records", read, count, name);
    // The count is set before any failure is returned, so the entries read so far stay in the set.
    set->count = read;
    // Fewer than the instrument said it holds, or an entry the line lost or garbled (not one the
    // instrument says is not there): a list cut short, never taken for a shorter list.
    const bool ended = failed == status::command::kRejected || failed == status::command::kEmptyAnswer;
    // Example: with no count, 25 users are asked for. If entry 6 is answered with kRejected, read
    // is 6 and the result is kOk. The same stop after a counted reply returns the failure instead.
    if (read < count && (counted || !ended)) return failed;
    return status::kOk;
}

int32_t GetRecords_File(InstrumentSession* session, RecordSet* set, int32_t kind,
                        const char* fileText) {
    const char* name = RecordSetName(kind);
    if (!name) {
        Log(session, LOG_INFO, "GetRecords_File found an unexpected record type \"%d\"", kind);
        return status::session::kInvalidValue;
    }
    if (!set) return status::kMissingArgument;
    if (set->records) {
        Log(session, LOG_INFO, "GetRecords_File found a non-null \"%s\" set", name);
        set->records.reset();
    }
    set->count = 0;

    int32_t count = 0;
    // Counting stops at the first gap in the numbering, so "eqn03" is never seen when "eqn02" is
    // missing.
    while (count < kMaxRecords && HasKey(fileText, StringPrintf("%s%02d", name, count).c_str()))
        ++count;
    if (count == 0) {
        Log(session, LOG_INFO, "GetRecords_File found no \"%s\" records in instrument", name);
        return status::kNothingDone;
    }
    if (!Allocate(set, count)) {
        Log(session, LOG_INFO, "GetRecords_File couldn't allocate memory for %d records", count);
        return status::kNoMemory;
    }
    int32_t read = 0;
    for (; read < count; ++read) {
        RecordEntry& entry = set->records[read];
        // The whole record, however long the instrument keeps it.
        if (!ReadKeyText(fileText, StringPrintf("%s%02d", name, read).c_str(), &entry.text)) break;
        Log(session, LOG_INFO, "GetRecords_File found \"%s\" %d as \"%s\"", name, read, entry.text.c_str());
    }
    Log(session, LOG_INFO, "GetRecords_File retrieved %d of %d \"%s\" records", read, count, name);
    set->count = read;
    return status::kOk;
}

int32_t SetRecords_Serial(InstrumentSession* session, RecordSet* set, int32_t kind) {
    const char* name = RecordSetName(kind);
    if (!name) {
        Log(session, LOG_INFO, "SetRecords_Serial found an unexpected record type \"%d\"", kind);
        return status::session::kInvalidValue;
    }
    if (!session || !set) return status::kMissingArgument;
    if (set->count <= 0 || !set->records) {
        Log(session, LOG_INFO, "SetRecords_Serial found an empty \"%s\" set", name);
        return status::kNothingDone;
    }
    // The sort's result is not checked. Both of its failures were already ruled out by the checks
    // above.
    AlphabetizeRecords(session, set, kind);
    int32_t index = 0;
    // The first record with empty text ends the writing, and the records after it are not sent.
    for (; index < set->count && !set->records[index].text.empty(); ++index) {
        const RecordEntry& entry = set->records[index];
        // A record goes back whole; one the command line cannot carry is never sent changed.
        if (!replytext::Carriable(entry.text)) {
            Log(session, LOG_INFO, "SetRecords_Serial cannot write \"%s\" %d back: it holds %s", name,
                index, replytext::FirstUncarriable(entry.text).c_str());
            // A skipped record keeps its index, so the indices sent are the records' positions
            // after sorting.
            continue;
        }
        const std::string command = StringPrintf("set -%s %d %s\r", name, index, entry.text.c_str());
        char reply[32];
        int32_t elapsed = 0;
        const int32_t r = Exchange(session, command, '>', 2000, reply, sizeof reply, &elapsed);
        // A write that is not answered with "OK" is only left out of the log. The function returns
        // kOk whatever the replies were.
        if (r >= 0 && Contains(reply, "OK"))
            Log(session, LOG_INFO, "SetRecords_Serial set \"%s\" %d to \"%s\" (%d ms)", name, index,
                entry.text.c_str(), elapsed);
    }
    Log(session, LOG_INFO, "SetRecords_Serial retrieved %d of %d \"%s\" records", index, set->count,
        name);
    return status::kOk;
}
