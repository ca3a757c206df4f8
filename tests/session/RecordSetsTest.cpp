// Record sets: names, sorting, reading from the instrument and from the settings file.
#include "session/RecordSets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Status.h"
#include "core/Text.h"
#include "session/SettingsFile.h"
#include "tests/session/SessionRig.h"

namespace {

// Encodes three bytes at a time into four characters of the standard alphabet; a last group of one
// byte gets two '=' and of two bytes one '=', so "A" gives v = 0x410000, sextets 16 and 16, and
// "QQ==", the same text the decoder test below reads back.
std::string Base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end stay zero in v, so the last real byte's low bits still fill the
        // sextet that straddles it before the padding starts.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// Builds a tab-separated user record whose second field is the tag and fourth the name, then
// encodes it; the tag lets two users of one name differ in text, so their order after sorting can
// be told apart.
std::string UserRecord(const std::string& name, const std::string& tag) {
    return Base64("1\t" + tag + "\t2\t" + name + "\tlab\t9");
}

// Value-initialised entries, with count set to the vector's size, give a set prepared without any
// exchange with an instrument.
void Fill(RecordSet& set, const std::vector<std::string>& texts) {
    set.count = static_cast<int32_t>(texts.size());
    set.records.reset(new RecordEntry[texts.size()]());
    for (size_t i = 0; i < texts.size(); ++i) set.records[i].text = texts[i];
}

// Reads only up to count, so a set emptied by a failed read yields an empty list.
std::vector<std::string> Texts(const RecordSet& set) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < set.count; ++i) out.emplace_back(set.records[i].text);
    return out;
}

TEST(DecodeBase64, DecodesWithAndWithoutPadding) {
    unsigned char out[16];
    EXPECT_EQ(DecodeBase64("QUJD", 4, out, sizeof out), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ABC");
    EXPECT_EQ(DecodeBase64("QUI=", 4, out, sizeof out), 2u);
    EXPECT_EQ(DecodeBase64("QQ==", 4, out, sizeof out), 1u);
    EXPECT_EQ(out[0], 'A');
}

TEST(ExtractNames, EquationAndUserNames) {
    // The link is left closed here: these calls work on records alone and send nothing.
    SessionRig rig(kTypePmf, false);
    RecordSet eqn;
    // As the expectations show, an equation name is read up to the first blank, with '_' shown as
    // a blank and '`' as a comma, and is cut at 20 characters.
    Fill(eqn, {"Water_content`x y", "ABCDEFGHIJKLMNOPQRSTUVWXYZ 1"});
    EXPECT_EQ(ExtractNames(&rig.session, &eqn, kRecordEquations), 1);
    EXPECT_EQ(eqn.records[0].name, "Water content,x");
    EXPECT_EQ(eqn.records[1].name, "ABCDEFGHIJKLMNOPQRST");  // 20 characters at most

    RecordSet users;
    Fill(users, {UserRecord("Rosalind Franklin", "7"), Base64("no\ttabs")});
    EXPECT_EQ(ExtractNames(&rig.session, &users, kRecordUsers), 1);
    EXPECT_EQ(users.records[0].name, "Rosalind ");  // 9 characters at most
    EXPECT_EQ(users.records[1].name, "");

    // A set with no records gives -10 and kind 3 gives -11; the log line is matched exactly as it
    // is written.
    RecordSet empty;
    EXPECT_EQ(ExtractNames(&rig.session, &empty, kRecordUsers), -10);
    EXPECT_EQ(ExtractNames(&rig.session, &eqn, 3), -11);
    EXPECT_TRUE(rig.Logged("ExtractNames found an null record pointer\r\n"));
}

TEST(AlphabetizeRecords, CaseInsensitiveWithShorterNamesFirst) {
    SessionRig rig(kTypePmf, false);
    RecordSet set;
    // The name is the text before the first blank, so "AB" comes before "abc" and "ABC" as the
    // shorter of the same start, and "b" sorts last even though it is lower case.
    Fill(set, {"ABD 1", "ABC 2", "abc 3", "AB 4", "b 5"});
    EXPECT_EQ(AlphabetizeRecords(&rig.session, &set, kRecordEquations), 1);
    // Equal names (ABC, abc) end in the reverse of their original order.
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"AB 4", "abc 3", "ABC 2", "ABD 1", "b 5"}));
    // Kind 0 is no record kind and fails with -11, as in ExtractNames.
    EXPECT_EQ(AlphabetizeRecords(&rig.session, &set, 0), -11);
}

TEST(AlphabetizeRecords, UsersOfTheSameNameAreReversed) {
    SessionRig rig(kTypePmf, false);
    RecordSet set;
    const std::string first = UserRecord("Kim", "first");
    const std::string second = UserRecord("Kim", "second");
    const std::string ada = UserRecord("ada", "third");
    Fill(set, {first, second, ada});
    EXPECT_EQ(AlphabetizeRecords(&rig.session, &set, kRecordUsers), 1);
    // "ada" sorts ahead of "Kim" regardless of case, and the two Kim records swap places.
    EXPECT_EQ(Texts(set), (std::vector<std::string>{ada, second, first}));
}

TEST(GetRecords_File, StopsAtTheFirstMissingNumber) {
    SessionRig rig(kTypePmf, false);
    // eqn02 is missing, so the read ends after eqn01 and eqn03 is never reached.
    const std::string file = std::string(kSettingsFileHeader) +
                             "\r\n\r\neqn00=\"A 1\"\r\neqn01=\"B 2\"\r\neqn03=\"D 4\"\r\n";
    RecordSet set;
    EXPECT_EQ(GetRecords_File(&rig.session, &set, kRecordEquations, file.c_str()), 1);
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"A 1", "B 2"}));
    // The same text holds no "user" keys: the result is 0 and the set is left with count 0.
    EXPECT_EQ(GetRecords_File(&rig.session, &set, kRecordUsers, file.c_str()), 0);
    EXPECT_EQ(set.count, 0);
    EXPECT_TRUE(rig.Logged("GetRecords_File found \"eqn\" 1 as \"B 2\"\r\n"));
    EXPECT_TRUE(rig.Logged("GetRecords_File found no \"user\" records in instrument\r\n"));
}

TEST(GetRecords_File, KeepsAllHundredCharacters) {
    SessionRig rig(kTypePmf, false);
    const std::string text(100, 'x');
    const std::string file = std::string(kSettingsFileHeader) + "\r\n\r\nuser00=\"" + text + "\"\r\n";
    RecordSet set;
    EXPECT_EQ(GetRecords_File(&rig.session, &set, kRecordUsers, file.c_str()), 1);
    EXPECT_EQ(std::string(set.records[0].text), text);
}

// The answer "2" to the bare command is the count; entries 0 and 1 are then each asked once.
TEST(GetRecords_Serial, ReadsTheAnnouncedCount) {
    SessionRig rig(kTypePmf);
    rig.Answer("get -user\r", "2");
    rig.Answer("get -user 0\r", "dXNlcjA=");
    rig.Answer("get -user 1\r", "dXNlcjE=");
    RecordSet set;
    EXPECT_EQ(GetRecords_Serial(&rig.session, &set, kRecordUsers), 1);
    rig.Finish();
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"dXNlcjA=", "dXNlcjE="}));
    EXPECT_TRUE(rig.Logged("GetRecords_Serial retrieved 2 of 2 \"user\" records\r\n"));
}

// An ERROR to the count request gives no count, and the log reports 100. The entry that fails is
// asked three times before the list is taken as ending there, and the read still returns 1.
TEST(GetRecords_Serial, WithoutACountAsksForAllUntilOneFails) {
    SessionRig rig(kTypePmf);
    rig.peer.Expect("get -eqn\r").Send("\r\nERROR\r\n>");
    rig.Answer("get -eqn 0\r", "E0 1");
    for (int i = 0; i < 3; ++i) rig.peer.Expect("get -eqn 1\r").Send("\r\nERROR\r\n>");
    RecordSet set;
    EXPECT_EQ(GetRecords_Serial(&rig.session, &set, kRecordEquations), 1);
    rig.Finish();
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"E0 1"}));
    EXPECT_TRUE(rig.Logged("GetRecords_Serial instrument reports 100 \"eqn\" records\r\n"));
    EXPECT_TRUE(rig.Logged("GetRecords_Serial retrieved 1 of 100 \"eqn\" records\r\n"));
}

// The instrument said how many it holds: an entry that cannot be read fails the read, and the
// list is never taken as ending there.
TEST(GetRecords_Serial, ACountedListCutShortIsAFailure) {
    // The same failing entry as above, but after an announced count of 3, makes the whole read
    // negative.
    SessionRig rig(kTypePmf);
    rig.Answer("get -eqn\r", "3");
    rig.Answer("get -eqn 0\r", "E0 1");
    for (int i = 0; i < 3; ++i) rig.peer.Expect("get -eqn 1\r").Send("\r\nERROR\r\n>");
    RecordSet set;
    EXPECT_LT(GetRecords_Serial(&rig.session, &set, kRecordEquations), 0);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("GetRecords_Serial retrieved 1 of 3 \"eqn\" records\r\n"));
}

// The script holds only the count exchange. A count of "0" returns 0, kind 7 returns -11, and
// writing the empty set returns 0, each without any further command.
TEST(GetRecords_Serial, NoneAndUnknownKinds) {
    SessionRig rig(kTypePmf);
    rig.Answer("get -eqn\r", "0");
    RecordSet set;
    EXPECT_EQ(GetRecords_Serial(&rig.session, &set, kRecordEquations), 0);
    EXPECT_EQ(GetRecords_Serial(&rig.session, &set, 7), -11);
    EXPECT_EQ(SetRecords_Serial(&rig.session, &set, kRecordEquations), 0);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("GetRecords_Serial found an unexpected record type \"7\"\r\n"));
    EXPECT_TRUE(rig.Logged("SetRecords_Serial found an empty \"eqn\" set\r\n"));
}

}  // namespace
