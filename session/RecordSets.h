// The equation and user records some laboratory instruments keep: read from the instrument or
// from the settings file, sorted by name, and written back one by one by index.
#pragma once

#include <cstdint>

struct InstrumentSession;
struct RecordSet;

// "eqn" for equations, "user" for users, null for any other kind.
const char* RecordSetName(int32_t kind);

// 1 read; 0 none; status::session::kInvalidValue; kNoMemory; or the failure of the read that
// cut the list short (fewer than the instrument announced, or an entry lost or garbled on the
// line), with the entries read before it in the set.
int32_t GetRecords_Serial(InstrumentSession* session, RecordSet* set, int32_t kind);
// Reads "eqn00", "eqn01" ... (or "user00" ...) from the whole settings file text.
// 1; 0 none; status::session::kInvalidValue; kNoMemory.
int32_t GetRecords_File(InstrumentSession* session, RecordSet* set, int32_t kind,
                        const char* fileText);
// Sorts the set and writes it back from index 0. 1; 0 empty set; kInvalidValue.
int32_t SetRecords_Serial(InstrumentSession* session, RecordSet* set, int32_t kind);
// Sorts by name, case-insensitively; records of equal names end in reverse order. 1 or
// kInvalidValue.
int32_t AlphabetizeRecords(InstrumentSession* session, RecordSet* set, int32_t kind);
// Derives each record's name from its text. 1; kMissingArgument no records; kInvalidValue.
int32_t ExtractNames(InstrumentSession* session, RecordSet* set, int32_t kind);

// Standard Base64 (four characters for three bytes, "=" padding); decoding stops at the first
// character outside the alphabet. Returns the number of bytes decoded.
uint32_t DecodeBase64(const char* text, uint32_t length, unsigned char* out, uint32_t capacity);
