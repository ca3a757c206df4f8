/*
 * Tests the feedback form logic end to end: the ordered field checks and the warning each one
 * raises, the file size limit and its mebibyte text, the type and answer lookups, the starting
 * fields, the description cap, the building of the multipart form parts, real file reads, content
 * types, the service reply and the notices shown to the user. Most cases start from Complete() and
 * change one or two fields through With(), so each case differs from a passing form only where it
 * says. Body tests hand BuildFeedbackParts a TableReader, which records every path asked for with
 * its byte limit. Context() supplies three attachment paths, and the second is never readable, so
 * it shows that unreadable context files are skipped.
 */
#include "web/Feedback.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "web/WebHost.h"
#include "web/WebStatus.h"

using namespace web;

namespace {

// A form that passes every check: a name, an email address and an answer by email, with no
// telephone, representative or chosen file.
FeedbackFields Complete() {
    FeedbackFields f;
    f.name = "Ada Lovelace";
    f.email = "ada@example.com";
    f.respondVia = kRespondViaEmail;
    return f;
}

// One row of the check table: a label printed on failure, the form to check, and the field,
// caption and text expected from the first check that fails.
struct CheckCase {
    const char* what;
    FeedbackFields fields;
    FeedbackField focus;  // kNone: accepted
    std::string caption;
    std::string text;
};

// The notice texts are compared exactly, so their line breaks and blank lines are part of what is
// tested.
const std::string kMissingContact =
    "Please enter your phone number or email address so Velmora can respond to your feedback.";
const std::string kBadRepresentative =
    "The email address you entered for your Velmora\nRepresentative isn't complete.\n\n"
    "Please enter a complete email address including\nthe '@' symbol and domain name.";
const std::string kBadEmail =
    "The email address you entered doesn't seem to be correct.\n\n"
    "Please enter a complete email address including\nthe '@' symbol and domain name.";
// Appended to kBadEmail whenever the address holds whitespace, whether or not it also lacks an @,
// as the last three cases show.
const std::string kBlankLine = "\n\nPlease remove any space characters in the email address.";

// Takes a plain function pointer, so only lambdas without captures can be passed; each call starts
// again from Complete(), so changes never carry from one case to the next.
FeedbackFields With(void (*change)(FeedbackFields&)) {
    FeedbackFields f = Complete();
    change(f);
    return f;
}

class FeedbackChecks : public ::testing::TestWithParam<CheckCase> {};

// The focus is compared in every case; an accepted form also prints the notice text, so an
// unexpected rejection shows its cause.
TEST_P(FeedbackChecks, FirstFailedCheckWithItsFocus) {
    const CheckCase& c = GetParam();
    const FeedbackCheck check = CheckFeedbackFields(c.fields);
    EXPECT_EQ(check.focus, c.focus) << c.what;
    if (c.focus == FeedbackField::kNone) {
        EXPECT_TRUE(check.ok) << c.what << ": " << check.notice.text;
        return;
    }
    EXPECT_FALSE(check.ok) << c.what;
    EXPECT_EQ(check.notice.caption, c.caption) << c.what;
    EXPECT_EQ(check.notice.text, c.text) << c.what;
    EXPECT_EQ(check.notice.kind, WebMessageKind::kWarning) << c.what;
}

// Taken together the rows fix the order of the checks: name, then a way to answer, then the
// representative's address, then the user's own address; only the first failure is reported.
INSTANTIATE_TEST_SUITE_P(
    Fields, FeedbackChecks,
    ::testing::Values(
        CheckCase{"complete", Complete(), FeedbackField::kNone, "", ""},
        CheckCase{"a name only, no response necessary", With([](FeedbackFields& f) {
                      f.email.clear();
                      // With no answer wanted, neither an email address nor a telephone number is
                      // needed.
                      f.respondVia = kNoResponseNecessary;
                  }),
                  FeedbackField::kNone, "", ""},
        CheckCase{"a telephone number is contact enough", With([](FeedbackFields& f) {
                      f.email.clear();
                      f.telephone = "+1 555 0100";
                  }),
                  FeedbackField::kNone, "", ""},
        CheckCase{"a representative with an address", With([](FeedbackFields& f) { f.representative = "rep@velmora.com"; }),
                  FeedbackField::kNone, "", ""},
        CheckCase{"no name", With([](FeedbackFields& f) { f.name.clear(); }), FeedbackField::kName,
                  "Missing Information", "Please enter your name in the name field"},
        CheckCase{"no name comes before every other check", With([](FeedbackFields& f) {
                      f.name.clear();
                      f.email = "bad address";
                      f.representative = "nobody";
                  }),
                  FeedbackField::kName, "Missing Information", "Please enter your name in the name field"},
        CheckCase{"an answer by e-mail without contact", With([](FeedbackFields& f) { f.email.clear(); }),
                  FeedbackField::kTelephone, "Missing Information", kMissingContact},
        CheckCase{"an answer by telephone without contact", With([](FeedbackFields& f) {
                      f.email.clear();
                      // Answer choice 3 is a telephone answer, shown as "Telephone (mid day is
                      // best)" in the body test below.
                      f.respondVia = 3;
                  }),
                  FeedbackField::kTelephone, "Missing Information", kMissingContact},
        CheckCase{"no choice of answer counts as wanting one", With([](FeedbackFields& f) {
                      f.email.clear();
                      // An answer choice that was never made is held to the same contact rule as a
                      // choice to be answered.
                      f.respondVia = kNoRespondVia;
                  }),
                  FeedbackField::kTelephone, "Missing Information", kMissingContact},
        CheckCase{"missing contact comes before the representative", With([](FeedbackFields& f) {
                      f.email.clear();
                      f.representative = "nobody";
                  }),
                  FeedbackField::kTelephone, "Missing Information", kMissingContact},
        CheckCase{"a representative without @", With([](FeedbackFields& f) { f.representative = "rep.velmora.com"; }),
                  FeedbackField::kEmailTo, "Bad Email Address", kBadRepresentative},
        CheckCase{"the representative comes before the e-mail", With([](FeedbackFields& f) {
                      // Both addresses lack an @ here, and only the representative's is reported.
                      f.representative = "rep";
                      f.email = "ada";
                  }),
                  FeedbackField::kEmailTo, "Bad Email Address", kBadRepresentative},
        CheckCase{"an e-mail without @", With([](FeedbackFields& f) { f.email = "ada.example.com"; }),
                  FeedbackField::kEmail, "Bad Email Address", kBadEmail},
        CheckCase{"an e-mail with a trailing blank", With([](FeedbackFields& f) { f.email = "ada@example.com "; }),
                  FeedbackField::kEmail, "Bad Email Address", kBadEmail + kBlankLine},
        CheckCase{"an e-mail with a leading tab", With([](FeedbackFields& f) { f.email = "\tada@example.com"; }),
                  FeedbackField::kEmail, "Bad Email Address", kBadEmail + kBlankLine},
        CheckCase{"an e-mail with a blank and no @", With([](FeedbackFields& f) { f.email = "ada example"; }),
                  FeedbackField::kEmail, "Bad Email Address", kBadEmail + kBlankLine}));

// 8388608 is 8 × 1048576 bytes, the largest size that fits; one byte more is refused, and 8388609
// / 1048576 = 8.0000009, shown as 8.0 MB.
TEST(Feedback, FileSizeLimit) {
    EXPECT_TRUE(ChosenFileSizeFits(8388608));
    EXPECT_FALSE(ChosenFileSizeFits(8388609));
    const WebNotice notice = FileTooBigNotice("big.bin", 8388609);
    EXPECT_EQ(notice.text,
              "The file \"big.bin\" is too big.\n\n"
              "The maximun file size you can send with your feedback\n"
              "is 8 megabytes (this file is 8.0 MB).\n\nPlease choose a different file to send.");
    EXPECT_EQ(notice.caption, "File Size Error");
    EXPECT_EQ(notice.kind, WebMessageKind::kError);
}

TEST(Feedback, MebibytesWithOneDecimal) {
    // Rounding to one decimal of 1048576-byte units: 52428 bytes is 0.04999, which gives 0.0,
    // while 52429 bytes is 0.05000, which gives 0.1; 1048575 rounds up to 1.0; 1572864 is exactly
    // 1.5; UINT64_MAX gives 17592186044415.99..., which rounds to 17592186044416.0.
    const std::map<uint64_t, std::string> cases{
        {0, "0.0"},          {52428, "0.0"},         {52429, "0.1"},
        {1048575, "1.0"},    {1048576, "1.0"},       {1572864, "1.5"},
        {8388609, "8.0"},    {9961472, "9.5"},       {UINT64_MAX, "17592186044416.0"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(MebibyteText(bytes), text) << bytes;
}

TEST(Feedback, TypesAndAnswerChoices) {
    // Types are indexed 0 to 3; any index outside that range, negative or too large, falls back to
    // general feedback with its own description label.
    EXPECT_STREQ(FeedbackTypeAt(3).item, "Other");
    EXPECT_STREQ(FeedbackTypeAt(3).kind, "Other Feedback");
    EXPECT_STREQ(FeedbackTypeAt(2).descriptionLabel, "Please describe the bug or issue below");
    for (const int outside : {-1, 4, 1000}) {
        EXPECT_STREQ(FeedbackTypeAt(outside).kind, "General Feedback") << outside;
        EXPECT_STREQ(FeedbackTypeAt(outside).descriptionLabel, "Please describe the feedback below") << outside;
    }
    // Answer choices 0 to 4 have texts; 5 and the unchosen value both give the same unknown text.
    EXPECT_EQ(RespondViaText(0), "No response necessary");
    EXPECT_EQ(RespondViaText(4), "Telephone (afternoon is best)");
    EXPECT_EQ(RespondViaText(kNoRespondVia), "Unknown RespondVia");
    EXPECT_EQ(RespondViaText(5), "Unknown RespondVia");
}

// Remembered contact fields fill the form, a registered name and company in the context take
// precedence over the remembered ones, and the answer choice and type start at email and general
// feedback with no file or description.
TEST(Feedback, StartingFields) {
    const RememberedContact remembered{"Ada", "Engines Ltd", "555", "ada@example.com", "rep@velmora.com"};
    FeedbackContext context;
    FeedbackFields f = StartingFeedbackFields(remembered, context);
    EXPECT_EQ(f.name, "Ada");
    EXPECT_EQ(f.company, "Engines Ltd");
    EXPECT_EQ(f.telephone, "555");
    EXPECT_EQ(f.email, "ada@example.com");
    EXPECT_EQ(f.representative, "rep@velmora.com");
    EXPECT_EQ(f.respondVia, kRespondViaEmail);
    EXPECT_EQ(f.feedbackType, kGeneralFeedback);
    EXPECT_TRUE(f.chosenFile.empty());
    EXPECT_TRUE(f.description.empty());
    context.registeredName = "Registered";
    context.registeredCompany = "Registered Co";
    f = StartingFeedbackFields(remembered, context);
    EXPECT_EQ(f.name, "Registered");
    EXPECT_EQ(f.company, "Registered Co");
    // Turning the form back into a contact to remember keeps the telephone and the
    // representative's address.
    const RememberedContact back = ContactToRemember(f);
    EXPECT_EQ(back.phone, "555");
    EXPECT_EQ(back.emailTo, "rep@velmora.com");
    // With an empty context the product text falls back to the given name unchanged.
    EXPECT_EQ(FeedbackProductText(FeedbackContext{}, "hendle-updater"), "hendle-updater");
}

TEST(Feedback, DescriptionIsCutToItsCapacity) {
    // The cap counts characters: 3000 single-byte characters are cut to 2048, and exactly 2048 are
    // left as they are.
    EXPECT_EQ(LimitDescription(std::string(3000, 'a')), std::string(2048, 'a'));
    EXPECT_EQ(LimitDescription(std::string(2048, 'a')), std::string(2048, 'a'));
    std::string accented;
    for (int i = 0; i < 3000; ++i) accented += "\xc3\xa9";
    // Each appended pair of bytes is one two-byte UTF-8 character, so 2048 characters take 4096
    // bytes and no character is split.
    EXPECT_EQ(LimitDescription(accented), accented.substr(0, 4096)) << "2048 characters, none split";
}

// ---- The body ---------------------------------------------------------------------------------

FeedbackContext Context() {
    // The second attachment path is in no reader table, so body tests built on this context always
    // lack that file.
    FeedbackContext c;
    c.productText = "Hendle Firmware Updater";
    c.softwareVersion = "Hendle C 1.58";
    c.defaultRecipient = kDefaultFeedbackRecipient;
    c.firstAttachment = "/logs/Hendle.errors.txt";
    c.secondAttachment = "/gone/missing.txt";
    c.thirdAttachment = "/data/settings.xml";
    return c;
}

// The installation path and the computer description go into the body word for word.
const FeedbackComputer kComputer{"/opt/hendle/hendle-updater", "Debian GNU/Linux 12 (bookworm)  (Version 6.1 build 0)"};

// A reader over a table of files; any other path is missing.
struct TableReader {
    // Paths mapped to the result a read of them returns.
    std::map<std::string, FileRead> files;
    // Every request in order, with the byte limit it carried, so tests can check which files were
    // read and under which limit.
    std::vector<std::pair<std::string, uint64_t>> asked;
    FileRead operator()(const std::string& path, uint64_t maxBytes) {
        asked.emplace_back(path, maxBytes);
        const auto it = files.find(path);
        // Any path not in the table reads as missing with the usual system message.
        if (it == files.end()) return FileRead{FileReadFailure::kMissing, "", 0, "No such file or directory"};
        return it->second;
    }
};

// A successful read; the size field stays 0 because these tests read it only for files that are
// too big.
FileRead Bytes(const std::string& bytes) {
    return FileRead{FileReadFailure::kNone, bytes, 0, ""};
}

// The body is thirteen text parts in a fixed order, then file parts for the context's readable
// attachments and last the chosen file.
TEST(FeedbackBody, TextFieldsInOrderThenAttachments) {
    TableReader files;
    files.files["/logs/Hendle.errors.txt"] = Bytes("log lines");
    files.files["/data/settings.xml"] = Bytes("<settings/>");
    files.files["/home/ada/photo.JPG"] = Bytes("jpeg bytes");
    FeedbackFields f = Complete();
    f.company = "Engines Ltd";
    f.telephone = "555";
    // Type 2 makes the subject end in "Bug Report", after the product text.
    f.feedbackType = 2;
    f.respondVia = 3;
    f.description = "It stops at 40 %.";
    f.chosenFile = "/home/ada/photo.JPG";
    std::vector<FormPart> parts;
    WebNotice failure;
    // std::ref lets the call use this reader, so its record of requests can be checked afterwards.
    ASSERT_EQ(BuildFeedbackParts(Context(), f, kComputer, &parts, &failure, std::ref(files)), status::kOk);

    // The registered name and company are sent as empty parts when the context holds none; the
    // software version joins the product text and version with " version ".
    const std::vector<std::pair<std::string, std::string>> expected{
        {"EmailTo", "support@velmora.com"},
        {"EmailSubject", "Hendle Firmware Updater Bug Report"},
        {"Name", "Ada Lovelace"},
        {"Company Name", "Engines Ltd"},
        {"Email", "ada@example.com"},
        {"Telephone", "555"},
        {"Respond Via", "Telephone (mid day is best)"},
        {"Registered Name", ""},
        {"Registered Company", ""},
        {"Software Version", "Hendle Firmware Updater version Hendle C 1.58"},
        {"Installation Path", "/opt/hendle/hendle-updater"},
        {"Computer Information", "Debian GNU/Linux 12 (bookworm)  (Version 6.1 build 0)"},
        {"Feedback", "It stops at 40 %."},
    };
    // Three file parts, not four, because the second context attachment cannot be read.
    ASSERT_EQ(parts.size(), expected.size() + 3);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(parts[i].name, expected[i].first) << i;
        EXPECT_EQ(parts[i].data, expected[i].second) << parts[i].name;
        EXPECT_FALSE(parts[i].IsFile()) << parts[i].name;
    }
    // Content types come from the file extension regardless of case, so ".JPG" gives image/jpeg.
    const struct {
        const char* name;
        const char* data;
        const char* type;
    } attachments[] = {{"Hendle.errors.txt", "log lines", "text/plain"},
                       {"settings.xml", "<settings/>", "text/xml"},
                       {"photo.JPG", "jpeg bytes", "image/jpeg"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const FormPart& p = parts[expected.size() + i];
        EXPECT_EQ(p.name, attachments[i].name);
        EXPECT_EQ(p.fileName, attachments[i].name);
        EXPECT_EQ(p.data, attachments[i].data);
        EXPECT_EQ(p.contentType, attachments[i].type);
    }
    // The chosen file is held to the limit; the context's files are read whole.
    ASSERT_EQ(files.asked.size(), 4u);
    EXPECT_EQ(files.asked[3], std::make_pair(std::string("/home/ada/photo.JPG"), kMaxChosenFileBytes));
    EXPECT_EQ(files.asked[0].second, kAnySize);
}

TEST(FeedbackBody, RepresentativeOrDefaultRecipient) {
    TableReader none;
    std::vector<FormPart> parts;
    FeedbackFields f = Complete();
    // With no file readable the call still succeeds, and here it is given no notice to fill.
    ASSERT_EQ(BuildFeedbackParts(Context(), f, kComputer, &parts, nullptr, std::ref(none)), status::kOk);
    EXPECT_EQ(parts[0].data, "support@velmora.com");
    // 13 parts are the text fields alone.
    EXPECT_EQ(parts.size(), 13u) << "no attachment could be read, none is sent, and that is no failure";
    f.representative = "rep@velmora.com";
    // An unchosen answer is sent as its unknown text rather than being refused.
    f.respondVia = kNoRespondVia;
    f.description = std::string(5000, 'x');
    ASSERT_EQ(BuildFeedbackParts(Context(), f, kComputer, &parts, nullptr, std::ref(none)), status::kOk);
    EXPECT_EQ(parts[0].data, "rep@velmora.com");
    // Part 6 is "Respond Via" and part 12 is "Feedback" in the fixed order above.
    EXPECT_EQ(parts[6].data, "Unknown RespondVia");
    // A 5000-character description is cut to the cap in the body as well.
    EXPECT_EQ(parts[12].data.size(), kMaxDescriptionLength);
}

struct ChosenFileCase {
    const char* what;
    FileRead read;
    std::string caption;
    std::string text;
};

class ChosenFileFailure : public ::testing::TestWithParam<ChosenFileCase> {};

// A chosen file that cannot be read stops the whole send: the status is kNothingDone, the notice
// is an error and the part list is left exactly as it was passed in.
TEST_P(ChosenFileFailure, NothingIsSentAndTheCauseIsNamed) {
    const ChosenFileCase& c = GetParam();
    TableReader files;
    files.files["/home/ada/report.pdf"] = c.read;
    FeedbackFields f = Complete();
    f.chosenFile = "/home/ada/report.pdf";
    // A sentinel part that shows the list was neither cleared nor appended to.
    std::vector<FormPart> parts{FormPart{"untouched", "", "", ""}};
    WebNotice failure;
    EXPECT_EQ(BuildFeedbackParts(Context(), f, kComputer, &parts, &failure, std::ref(files)), status::kNothingDone);
    EXPECT_EQ(failure.caption, c.caption) << c.what;
    EXPECT_EQ(failure.text, c.text) << c.what;
    EXPECT_EQ(failure.kind, WebMessageKind::kError) << c.what;
    ASSERT_EQ(parts.size(), 1u) << c.what;
    EXPECT_EQ(parts[0].name, "untouched") << c.what;
}

// Each failure kind has its own text; only an unexplained failure adds the system message, and
// only when there is one.
INSTANTIATE_TEST_SUITE_P(
    Causes, ChosenFileFailure,
    ::testing::Values(
        ChosenFileCase{"missing or empty", FileRead{FileReadFailure::kMissing, "", 0, "No such file or directory"},
                       "Error Reading File",
                       "Error sending the file \"report.pdf\". \nThe file is empty or can't be found on the system."
                       "\n\nPlease check your file name and try again."},
        ChosenFileCase{"in use", FileRead{FileReadFailure::kInUse, "", 0, "Device or resource busy"},
                       "Error Reading File",
                       "Error sending the file \"report.pdf\". \nThe file is open and in use with another application."
                       "\n\nPlease close the file and try again."},
        ChosenFileCase{"another failure", FileRead{FileReadFailure::kOther, "", 0, "Permission denied"},
                       "Error Reading File",
                       "Error sending the file \"report.pdf\". \n\nPlease try again.\n\nError: Permission denied"},
        ChosenFileCase{"another failure without a message", FileRead{FileReadFailure::kOther, "", 0, ""},
                       "Error Reading File", "Error sending the file \"report.pdf\". \n\nPlease try again."},
        ChosenFileCase{"grown too big since it was chosen", FileRead{FileReadFailure::kTooBig, "", 9961472, ""},
                       "File Size Error",
                       "The file \"report.pdf\" is too big.\n\nThe maximun file size you can send with your feedback\n"
                       "is 8 megabytes (this file is 9.5 MB).\n\nPlease choose a different file to send."}));

// Reads on a real temporary directory: a file of exactly the limit is read whole, one byte over is
// refused with its size and no bytes, an empty file counts as missing like an absent one, and a
// directory is some other failure with a message.
TEST(FeedbackBody, ReadsRealFiles) {
    TempDir dir;
    WriteWholeFile(dir.file("exact.bin"), std::string(kMaxChosenFileBytes, 'e'));
    WriteWholeFile(dir.file("over.bin"), std::string(kMaxChosenFileBytes + 1, 'o'));
    WriteWholeFile(dir.file("empty.txt"), "");
    // The embedded zero byte checks that reads keep binary content whole.
    WriteWholeFile(dir.file("log.txt"), std::string("a\0b", 3));

    FileRead read = ReadAttachment(dir.file("exact.bin"), kMaxChosenFileBytes);
    EXPECT_EQ(read.failure, FileReadFailure::kNone);
    EXPECT_EQ(read.bytes.size(), kMaxChosenFileBytes);
    read = ReadAttachment(dir.file("over.bin"), kMaxChosenFileBytes);
    EXPECT_EQ(read.failure, FileReadFailure::kTooBig);
    EXPECT_EQ(read.size, kMaxChosenFileBytes + 1);
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_EQ(ReadAttachment(dir.file("empty.txt"), kAnySize).failure, FileReadFailure::kMissing);
    EXPECT_EQ(ReadAttachment(dir.file("absent.txt"), kAnySize).failure, FileReadFailure::kMissing);
    EXPECT_EQ(ReadAttachment(dir.file("absent/inside.txt"), kAnySize).failure, FileReadFailure::kMissing);
    read = ReadAttachment(dir.path(), kAnySize);
    EXPECT_EQ(read.failure, FileReadFailure::kOther);
    EXPECT_FALSE(read.message.empty());
    EXPECT_EQ(ReadAttachment(dir.file("log.txt"), kAnySize).bytes, std::string("a\0b", 3));

    // The whole way: the log attached from the context, a chosen file of exactly 8 MiB.
    FeedbackContext context = Context();
    // Points the first attachment at a real file, while the chosen file is exactly the 8 MiB
    // limit.
    context.firstAttachment = dir.file("log.txt");
    FeedbackFields f = Complete();
    f.chosenFile = dir.file("exact.bin");
    std::vector<FormPart> parts;
    // No reader is passed, so the parts come from files on disk, as their names and sizes show.
    ASSERT_EQ(BuildFeedbackParts(context, f, kComputer, &parts, nullptr), status::kOk);
    // 15 parts: the thirteen text fields, the log and the chosen file.
    ASSERT_EQ(parts.size(), 15u);
    EXPECT_EQ(parts[13].fileName, "log.txt");
    EXPECT_EQ(parts[14].fileName, "exact.bin");
    // An extension with no known type gives application/octet-stream.
    EXPECT_EQ(parts[14].contentType, "application/octet-stream");
    EXPECT_EQ(parts[14].data.size(), kMaxChosenFileBytes);
}

TEST(Feedback, ContentTypes) {
    // Only the last extension counts, so "x.tar.gz" is octet-stream; a name that only starts with
    // a dot has no extension, and case is ignored.
    const std::map<std::string, std::string> cases{
        {"a.txt", "text/plain"},       {"Hendle.errors.LOG", "text/plain"}, {"x.tar.gz", "application/octet-stream"},
        {"noextension", "application/octet-stream"}, {".hidden", "application/octet-stream"},
        {"scan.jpeg", "image/jpeg"},   {"page.HTML", "text/html"},          {"report.pdf", "application/pdf"}};
    for (const auto& [name, type] : cases) EXPECT_EQ(ContentTypeFor(name), type) << name;
}

// ---- The answer and the messages ---------------------------------------------------------------

TEST(Feedback, TheServiceSaysWhetherItTookTheFeedback) {
    // Preset so the test shows that a reply clears an older error.
    std::string lastError = "an older failure";
    HttpReply reply;
    reply.ok = true;
    // Feedback counts as taken only when the request succeeded and the body holds "Script
    // Completed".
    reply.body = "<html>Thank you. Script Completed</html>";
    EXPECT_EQ(FeedbackReplyOutcome(reply, &lastError), status::kOk);
    EXPECT_TRUE(lastError.empty());

    reply.body = "<html><h1>500 Internal Server Error</h1></html>";
    lastError = "an older failure";
    EXPECT_EQ(FeedbackReplyOutcome(reply, &lastError), status::web::kSendFailed);
    // A reply without those words fails the send but leaves the last error empty, since the
    // request itself went through.
    EXPECT_TRUE(lastError.empty()) << "an answer without the words is no failed request";

    // A failed request fails the send even if its body holds the words, and its error text becomes
    // the last error.
    reply.ok = false;
    reply.body = "Script Completed";
    reply.error = "Operation timed out";
    EXPECT_EQ(FeedbackReplyOutcome(reply, &lastError), status::web::kSendFailed);
    EXPECT_EQ(lastError, "Operation timed out");
}

TEST(Feedback, OutcomeMessages) {
    // Success is information, a send error is a warning and an internet access failure is an
    // error.
    WebNotice n = FeedbackSentNotice("Bug Report");
    EXPECT_EQ(n.text, "Thank you for submitting your Bug Report.");
    EXPECT_EQ(n.caption, "Feedback Successfully Sent");
    EXPECT_EQ(n.kind, WebMessageKind::kInformation);

    // With an empty detail the send error text ends at "Please try again." with no error line.
    n = FeedbackSendErrorNotice("Other Feedback", "");
    EXPECT_EQ(n.text, "There was an error trying to send your Other Feedback to Velmora.\n\nPlease try again.");
    EXPECT_EQ(n.caption, "Error Sending Feedback");
    EXPECT_EQ(n.kind, WebMessageKind::kWarning);
    EXPECT_EQ(FeedbackSendErrorNotice("Bug Report", "Connection refused").text,
              "There was an error trying to send your Bug Report to Velmora.\n\nPlease try again."
              "\n\nError: Connection refused");

    n = InternetAccessErrorNotice("Could not resolve host");
    EXPECT_EQ(n.text,
              "Error connecting to Velmora's customer feedback internet service.\n\n"
              "This feature requires your computer to be connected to the internet\n"
              "and able to reach Velmora's web site (www.velmora.com)."
              "\n\nPlease make a connection to the internet and try again.\n\nError: Could not resolve host");
    EXPECT_EQ(n.caption, "Internet Access Error");
    EXPECT_EQ(n.kind, WebMessageKind::kError);
    // The internet access notice likewise omits its "Error: " line when the detail is empty.
    EXPECT_EQ(InternetAccessErrorNotice("").text.find("Error: "), std::string::npos);
}

}  // namespace
