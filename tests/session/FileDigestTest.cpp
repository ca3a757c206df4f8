// The digest the update's own files carry: the system library's SHA-256, and the seal that finds
// a file cut short, changed, or carrying two digests.
#include "session/FileDigest.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Digest.h"

// Empty input, a short input and a million repeated letters run the hash with no data, one block's
// worth and many blocks.
TEST(Sha256, GivesTheStandardDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(FileSeal, FindsEveryChangeAndReadsFilesThatNeverHadOne) {
    const std::string text = "HEADER\r\n\r\nname=\"snow1\"\r\nsn=\"HQ-00158\"\r\n";
    // The 2 counts the header lines: the assertion below shows the digest line going in right
    // after "HEADER" and the blank line.
    const std::string sealed = SealText(text, 2);
    ASSERT_EQ(sealed.find("HEADER\r\n\r\ndigest=\"sha256:"), 0u);
    EXPECT_EQ(CheckSeal(sealed), Seal::Good);
    // Text with no digest line reads as Missing, not Broken, so an unsealed file is told apart
    // from a damaged one.
    EXPECT_EQ(CheckSeal(text), Seal::Missing);

    const struct {
        const char* what;
        std::string text;
    } damaged[] = {
        {"cut short", sealed.substr(0, sealed.size() - 3)},
        {"one byte changed", [&] {
             std::string t = sealed;
             t[t.find("snow1")] = 'S';
             return t;
         }()},
        {"a line added", sealed + "contr=\"5\"\r\n"},
        {"sealed twice", SealText(sealed, 2)},
        {"digest changed", [&] {
             std::string t = sealed;
             // Flipping the low bit of the digest's first hex character changes the stored digest
             // but not the text it covers.
             t[t.find("sha256:") + 7] ^= 0x01;
             return t;
         }()},
        {"digest line cut", sealed.substr(0, sealed.find("sha256:") + 20)},
        // A damaged digest line is damage, never a file from before digests.
        {"a letter of its key changed", [&] {
             std::string t = sealed;
             t[t.find("digest=")] = 'D';
             return t;
         }()},
        {"its line ends changed to CR", [&] {
             std::string t = sealed;
             // Each pass erases the LF of one CRLF pair, so every line ends with a lone CR.
             for (std::size_t at = t.find("\r\n"); at != std::string::npos; at = t.find("\r\n", at)) t.erase(at + 1, 1);
             return t;
         }()},
    };
    for (const auto& d : damaged) EXPECT_EQ(CheckSeal(d.text), Seal::Broken) << d.what;
}
