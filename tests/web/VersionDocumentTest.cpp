/*
 * Table tests for web::ParseVersionDocument, which reads a body holding a version number and a
 * link into a VersionDocument. It returns status::kOk, or status::web::kBadDocument with a reason.
 * In the cases, 1.60, 2 and 0.5 are scaled by 100 to 160, 200 and 50, 12.5 becomes 1250, and 1.586
 * rounds to 159. Meanwhile 10, 160 and 158.4 count as already scaled and give 10, 160 and 158. The
 * link starts at the first lower-case http and is cut to 999 characters.
 */
#include "web/VersionDocument.h"

#include <gtest/gtest.h>

#include <string>

#include "web/WebStatus.h"

using web::ParseVersionDocument;
using web::VersionDocument;

namespace {

struct DocumentCase {
    const char* what;
    std::string reply;
    int32_t version;  // 0: a bad document
    std::string link;
    bool download;
};

class VersionDocumentTable : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(VersionDocumentTable, ReadsVersionAndLink) {
    const DocumentCase& c = GetParam();
    VersionDocument doc;
    std::string reason;
    // The reason is filled in when a document is rejected, and every bad case must give one.
    const int32_t r = ParseVersionDocument(c.reply, &doc, &reason);
    if (c.version == 0) {
        EXPECT_EQ(r, status::web::kBadDocument) << c.what << ": read as " << doc.version;
        EXPECT_FALSE(reason.empty()) << c.what;
        return;
    }
    ASSERT_EQ(r, status::kOk) << c.what << ": " << reason;
    EXPECT_EQ(doc.version, c.version) << c.what;
    EXPECT_EQ(doc.link, c.link) << c.what;
    EXPECT_EQ(doc.download, c.download) << c.what;
}

const std::string kExe = "http://velmora.example/HendleSetup.exe";
const std::string kPage = "http://velmora.example/hendle.html";

// The cases also show the following. Any single character may separate the version from the link,
// and line ends and white space around both are dropped. Download is set where the kept link ends
// in .exe. The version must be positive and fit 32 bits, so zero, 0.004, negatives, 2147483648,
// inf, nan, hexadecimal, a comma or a unit are all bad. In the trailing-blanks case, the
// 999-character cut of "http", 994 x's and spaces ends in one space, which is trimmed away to
// leave 998 characters.
INSTANTIATE_TEST_SUITE_P(
    Documents, VersionDocumentTable,
    ::testing::Values(
        DocumentCase{"a decimal version and a download", "1.60 " + kExe, 160, kExe, true},
        DocumentCase{"a version x 100 and a page", "160 " + kPage, 160, kPage, false},
        DocumentCase{"the carried version", "1.58 " + kPage, 158, kPage, false},
        DocumentCase{"a small whole number is a decimal version", "2 " + kPage, 200, kPage, false},
        DocumentCase{"a fraction below 1", "0.5 " + kPage, 50, kPage, false},
        // A fraction of 10 or more is no whole number: read as a decimal below 100, it is scaled.
        DocumentCase{"a fraction between 10 and 100", "12.5 " + kPage, 1250, kPage, false},
        DocumentCase{"a fraction of 100 or more is not scaled", "158.4 " + kPage, 158, kPage, false},
        DocumentCase{"10 is already x 100", "10 " + kPage, 10, kPage, false},
        DocumentCase{"rounded to the nearest", "1.586 " + kPage, 159, kPage, false},
        DocumentCase{"an exponent reads as a decimal", "1.6e0 " + kPage, 160, kPage, false},
        DocumentCase{"a leading plus sign", "+1.58 " + kPage, 158, kPage, false},
        DocumentCase{"line ends around both", "\r\n1.60\r\n" + kExe + "\r\n\r\n", 160, kExe, true},
        DocumentCase{"any one separator", "1.58X" + kPage, 158, kPage, false},
        DocumentCase{"a tab and white space after the link", "158\t" + kPage + " \t\v", 158, kPage, false},
        DocumentCase{"a NUL after the link", "158 " + kPage + std::string(1, '\0'), 158, kPage, false},
        DocumentCase{"the first http starts the link", "158 http://a.example/ http://b.example/x.exe", 158,
                     "http://a.example/ http://b.example/x.exe", true},
        DocumentCase{"the link is cut to 999 characters", "158 " + kPage + "?" + std::string(2000, 'q'), 158,
                     (kPage + "?" + std::string(2000, 'q')).substr(0, 999), false},
        DocumentCase{"the cut link loses its trailing blanks", "158 http" + std::string(994, 'x') + "   yyy",
                     158, "http" + std::string(994, 'x'), false},
        DocumentCase{"a version that fills 32 bits", "2147483647 " + kPage, 2147483647, kPage, false},
        DocumentCase{"no link", "1.58 ftp://velmora.example/", 0, "", false},
        DocumentCase{"an upper-case link is no link", "1.58 HTTP://velmora.example/", 0, "", false},
        DocumentCase{"an empty document", "", 0, "", false},
        DocumentCase{"nothing before the link", kPage, 0, "", false},
        DocumentCase{"only the separator before the link", " " + kPage, 0, "", false},
        DocumentCase{"a word for a version", "new " + kPage, 0, "", false},
        DocumentCase{"a decimal comma", "1,58 " + kPage, 0, "", false},
        DocumentCase{"a version with a unit", "1.58v " + kPage, 0, "", false},
        DocumentCase{"a NUL inside the version", std::string("1.5\0" "8 ", 6) + kPage, 0, "", false},
        DocumentCase{"zero", "0 " + kPage, 0, "", false},
        DocumentCase{"rounds to zero", "0.004 " + kPage, 0, "", false},
        DocumentCase{"negative, which would read as a failure code", "-10.01 " + kPage, 0, "", false},
        DocumentCase{"a whole number beyond 32 bits", "2147483648 " + kPage, 0, "", false},
        DocumentCase{"a whole number beyond 64 bits", std::string(30, '9') + " " + kPage, 0, "", false},
        DocumentCase{"a decimal beyond 32 bits", "99999999999.5 " + kPage, 0, "", false},
        DocumentCase{"a decimal beyond double", "1e400 " + kPage, 0, "", false},
        DocumentCase{"infinity", "inf " + kPage, 0, "", false},
        DocumentCase{"not a number", "nan " + kPage, 0, "", false},
        DocumentCase{"hexadecimal", "0x10 " + kPage, 0, "", false}));

TEST(VersionDocument, MegabytesOfTextAreRead) {
    // 4194304 bytes of letters with no link in them.
    const std::string noise(4 << 20, 'z');
    VersionDocument doc;
    EXPECT_EQ(ParseVersionDocument(noise, &doc), status::web::kBadDocument);
    // Megabytes of digits are no version, however they are read.
    EXPECT_EQ(ParseVersionDocument(std::string(4 << 20, '7') + " http://a.example/", &doc), status::web::kBadDocument);
    // The link runs on into the noise and is cut at kMaxVersionLinkLength, while the version is
    // still read as 158.
    EXPECT_EQ(ParseVersionDocument("1.58 http://a.example/" + noise, &doc), status::kOk);
    EXPECT_EQ(doc.version, 158);
    EXPECT_EQ(doc.link.size(), web::kMaxVersionLinkLength);
}

TEST(VersionDocument, ABadDocumentLeavesTheRecordAlone) {
    VersionDocument doc;
    // Preset values must survive a failed parse, and download must keep its default.
    doc.version = 7;
    doc.link = "kept";
    EXPECT_EQ(ParseVersionDocument("garbage http://a.example/x.exe", &doc), status::web::kBadDocument);
    EXPECT_EQ(doc.version, 7);
    EXPECT_EQ(doc.link, "kept");
    EXPECT_FALSE(doc.download);
}

}  // namespace
