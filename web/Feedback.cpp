/*
 * Turns the feedback form's input into checks, a multipart body and operator messages, without
 * touching any window. StartingFeedbackFields fills the form from the remembered contact and the
 * context, and CheckFeedbackFields reports the first rule the fields break. BuildFeedbackParts
 * lays out the text fields, then the readable context attachments, then the chosen file, reading
 * every file through the injected reader, which is ReadAttachment by default. FeedbackReplyOutcome
 * judges the service's reply, and the notice builders produce what ShowNotice passes to the
 * prompter.
 */
#include "web/Feedback.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "core/Text.h"
#include "platform/PathNames.h"
#include "web/WebHost.h"
#include "web/WebStatus.h"

namespace web {
namespace {

constexpr const char* kMissingInformationCaption = "Missing Information";
constexpr const char* kBadEmailCaption = "Bad Email Address";
// Sent as the "Respond Via" value for any index outside the list, kNoRespondVia (-1) included.
constexpr const char* kUnknownRespondVia = "Unknown RespondVia";
// What the web service's script says when it has taken the feedback.
constexpr std::string_view kScriptCompleted = "Script Completed";
// Two to the twentieth bytes, the unit MebibyteText divides by.
constexpr uint64_t kBytesPerMebibyte = 1048576;

std::string ErrorLine(const std::string& error) {
    // Yields nothing for an empty message, so a notice never ends with a bare "Error:" line.
    return error.empty() ? std::string() : "\n\nError: " + error;
}

// The six ASCII whitespace bytes, tested directly so the result never depends on the locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool HasBlank(const std::string& s) {
    for (char c : s)
        if (IsBlank(c)) return true;
    return false;
}

bool HasAt(const std::string& s) {
    return s.find('@') != std::string::npos;
}

// A failed check pairs a warning notice with the field that should get the focus.
FeedbackCheck Refused(FeedbackField focus, const char* caption, std::string text) {
    return FeedbackCheck{false, WebNotice{std::move(text), caption, WebMessageKind::kWarning}, focus};
}

// The last path component back in UTF-8: a path ending in "logs/run.txt" gives "run.txt".
std::string FileNameOf(const std::string& path) {
    return Utf8Path(FileSystemPath(path).filename());
}

// A plain text part, with no file name and no content type.
void AddField(std::vector<FormPart>* parts, const char* name, std::string value) {
    parts->push_back(FormPart{name, std::move(value), {}, {}});
}

// Deleter for the unique_ptr in ReadAttachment, so the file is closed on every return path.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

FileRead Failed(FileReadFailure failure, std::string message) {
    FileRead read;
    read.failure = failure;
    read.message = std::move(message);
    return read;
}

// Only these codes get their own wording in FileReadErrorNotice; any other error becomes kOther,
// and its system message is shown.
FileReadFailure FailureOf(const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return FileReadFailure::kMissing;
    if (ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy) return FileReadFailure::kInUse;
    return FileReadFailure::kOther;
}

FileRead FailedWithErrno(int error) {
    const std::error_code ec(error, std::generic_category());
    return Failed(FailureOf(ec), ec.message());
}

// The extensions of the files a feedback usually carries, and their content types.
struct ContentTypeRow {
    const char* extension;
    const char* contentType;
};
// ContentTypeFor scans the rows in order after lowercasing, so ".PDF" matches ".pdf".
constexpr ContentTypeRow kContentTypes[] = {
    {".txt", "text/plain"},       {".log", "text/plain"},       {".csv", "text/csv"},
    {".htm", "text/html"},        {".html", "text/html"},       {".xml", "text/xml"},
    {".rtf", "application/rtf"},  {".pdf", "application/pdf"},  {".zip", "application/zip"},
    {".doc", "application/msword"}, {".xls", "application/vnd.ms-excel"},
    {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},      {".png", "image/png"},
    {".gif", "image/gif"},        {".bmp", "image/bmp"},        {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
};
constexpr const char* kUnknownContentType = "application/octet-stream";

}  // namespace

const FeedbackType& FeedbackTypeAt(int index) {
    // An out-of-range index falls back to general feedback, so the subject and label always have a
    // type.
    if (index < 0 || index >= static_cast<int>(kFeedbackTypes.size())) return kFeedbackTypes[kGeneralFeedback];
    return kFeedbackTypes[static_cast<std::size_t>(index)];
}

std::string RespondViaText(int index) {
    if (index < 0 || index >= static_cast<int>(kRespondViaItems.size())) return kUnknownRespondVia;
    return kRespondViaItems[static_cast<std::size_t>(index)];
}

FeedbackFields StartingFeedbackFields(const RememberedContact& remembered, const FeedbackContext& context) {
    FeedbackFields fields;
    // A non-empty registered name or company wins; phone, email and representative always come
    // from the remembered contact.
    fields.name = context.registeredName.empty() ? remembered.name : context.registeredName;
    fields.company = context.registeredCompany.empty() ? remembered.company : context.registeredCompany;
    fields.telephone = remembered.phone;
    fields.email = remembered.email;
    fields.representative = remembered.emailTo;
    fields.feedbackType = kGeneralFeedback;
    fields.respondVia = kRespondViaEmail;
    return fields;
}

RememberedContact ContactToRemember(const FeedbackFields& fields) {
    return RememberedContact{fields.name, fields.company, fields.telephone, fields.email, fields.representative};
}

std::string FeedbackProductText(const FeedbackContext& context, const std::string& applicationName) {
    return context.productText.empty() ? applicationName : context.productText;
}

void ShowNotice(WebPrompter& prompter, const WebNotice& notice) {
    prompter.ShowWebMessage(notice.text, notice.caption, false, notice.kind);
}

// The order of the checks decides which single warning and focus the operator gets: a missing name
// hides every email problem.
FeedbackCheck CheckFeedbackFields(const FeedbackFields& fields) {
    if (fields.name.empty()) {
        return Refused(FeedbackField::kName, kMissingInformationCaption, "Please enter your name in the name field");
    }
    // No choice at all counts as wanting an answer: only "No response necessary" needs no contact.
    const bool answerWanted = fields.respondVia != kNoResponseNecessary;
    // The telephone field gets the focus because either contact would satisfy the check.
    if (fields.email.empty() && fields.telephone.empty() && answerWanted) {
        return Refused(FeedbackField::kTelephone, kMissingInformationCaption,
                       std::string("Please enter your phone number or email address so Velmora ") +
                           "can respond to your feedback.");
    }
    // An empty representative address means the default recipient.
    if (!fields.representative.empty() && !HasAt(fields.representative)) {
        return Refused(FeedbackField::kEmailTo, kBadEmailCaption,
                       std::string("The email address you entered for your Velmora\n") +
                           "Representative isn't complete.\n\n" + "Please enter a complete email address including\n" +
                           "the '@' symbol and domain name.");
    }
    // Refuses an address with no '@' or with any blank; the sentence about spaces is added only
    // when a blank is present.
    if (!fields.email.empty() && (!HasAt(fields.email) || HasBlank(fields.email))) {
        std::string text = std::string("The email address you entered doesn't seem to be correct.\n\n") +
                           "Please enter a complete email address including\n" + "the '@' symbol and domain name.";
        if (HasBlank(fields.email)) text += "\n\nPlease remove any space characters in the email address.";
        return Refused(FeedbackField::kEmail, kBadEmailCaption, std::move(text));
    }
    return FeedbackCheck{};
}

bool ChosenFileSizeFits(uint64_t sizeBytes) {
    return sizeBytes <= kMaxChosenFileBytes;
}

// Example: 8388609 bytes gives whole 8, remainder 1, tenths (10 + 524288) / 1048576 = 0, so "8.0";
// 1572864 bytes gives remainder 524288 and tenths 5767168 / 1048576 = 5, so "1.5".
std::string MebibyteText(uint64_t sizeBytes) {
    // Tenths of a MiB, rounded half up, in whole numbers so that no locale and no overflow enters.
    uint64_t whole = sizeBytes / kBytesPerMebibyte;
    // The remainder is below 2^20, so times ten it stays far below the uint64 range.
    uint64_t tenths = ((sizeBytes % kBytesPerMebibyte) * 10 + kBytesPerMebibyte / 2) / kBytesPerMebibyte;
    // A remainder close to a whole MiB rounds to ten tenths and carries over: 2096128 bytes give
    // tenths 10, so "2.0".
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    return std::to_string(whole) + "." + std::to_string(tenths);
}

WebNotice FileTooBigNotice(const std::string& name, uint64_t sizeBytes) {
    return WebNotice{"The file \"" + name + "\" is too big.\n\n" +
                         "The maximun file size you can send with your feedback\n" + "is 8 megabytes (this file is " +
                         MebibyteText(sizeBytes) + " MB)." + "\n\nPlease choose a different file to send.",
                     "File Size Error", WebMessageKind::kError};
}

// Counts only lead bytes. On reaching the lead byte of character number kMaxDescriptionLength + 1,
// it cuts just before it, so the last kept character keeps all its continuation bytes.
std::string LimitDescription(const std::string& description) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < description.size(); ++i) {
        // A byte 10xxxxxx continues the character before it.
        if ((static_cast<unsigned char>(description[i]) & 0xC0) == 0x80) continue;
        if (characters == kMaxDescriptionLength) return description.substr(0, i);
        ++characters;
    }
    return description;
}

FileRead ReadAttachment(const std::string& path, uint64_t maxBytes) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(FileSystemPath(path), ec);
    // Not-found errors fall through, so the exists test below reports kMissing with the system's
    // own message.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        return Failed(FailureOf(ec), ec.message());
    }
    if (!std::filesystem::exists(st)) {
        return Failed(FileReadFailure::kMissing, ec ? ec.message() : "No such file or directory");
    }
    if (std::filesystem::is_directory(st)) return Failed(FileReadFailure::kOther, "Is a directory");
    // Cleared so that the errno read after a failed fopen belongs to that call.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return FailedWithErrno(errno);
    FileRead read;
    char chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (n > 0) {
            // Tested before appending, so at most maxBytes are ever held. On overflow the bytes
            // are dropped and the size comes from the filesystem; if that fails it is maxBytes +
            // 1, which still reads as over the limit.
            if (read.bytes.size() + n > maxBytes) {
                read.bytes.clear();
                read.failure = FileReadFailure::kTooBig;
                std::error_code sizeError;
                const uintmax_t size = std::filesystem::file_size(FileSystemPath(path), sizeError);
                read.size = sizeError ? maxBytes + 1 : static_cast<uint64_t>(size);
                return read;
            }
            read.bytes.append(chunk, n);
        }
        // A short read means end of file or an error, and the ferror test below tells them apart.
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) return errno ? FailedWithErrno(errno) : Failed(FileReadFailure::kOther, "Read error");
    // An empty file is kMissing, which matches the notice's wording "empty or can't be found".
    if (read.bytes.empty()) return Failed(FileReadFailure::kMissing, "The file is empty");
    return read;
}

std::string ContentTypeFor(const std::string& fileName) {
    // extension() keeps the dot, hence keys like ".txt"; a name without an extension gives "" and
    // falls through to octet-stream.
    const std::string extension = ToLowerAscii(Utf8Path(FileSystemPath(fileName).extension()));
    for (const ContentTypeRow& row : kContentTypes) {
        if (extension == row.extension) return row.contentType;
    }
    return kUnknownContentType;
}

// Example: log "aa\nbbbb\ncc" (10 bytes) with maxBytes 6 gives start 4; log[3] is 'b', the next
// newline is at 7, so the tail is "cc".
std::string LogTail(const std::string& log, uint64_t maxBytes) {
    if (log.size() <= maxBytes) return log;
    const std::size_t start = log.size() - static_cast<std::size_t>(maxBytes);
    // start is at least 1 because the log is longer than maxBytes; a newline just before start
    // means the tail already begins a line.
    if (log[start - 1] == '\n') return log.substr(start);
    const std::size_t newline = log.find('\n', start);
    // A line longer than the tail: its end rather than nothing.
    if (newline == std::string::npos || newline + 1 == log.size()) return log.substr(start);
    return log.substr(newline + 1);
}

FormPart FilePart(const std::string& path, std::string bytes) {
    const std::string name = FileNameOf(path);
    return FormPart{name, std::move(bytes), name, ContentTypeFor(name)};
}

// Builds into a local vector and moves it into *parts only on success, so a failure leaves *parts
// as it was. Both parts and failure may be null.
int32_t BuildFeedbackParts(const FeedbackContext& context, const FeedbackFields& fields,
                           const FeedbackComputer& computer, std::vector<FormPart>* parts, WebNotice* failure,
                           const AttachmentReader& reader) {
    std::vector<FormPart> body;
    const std::string kind = FeedbackTypeAt(fields.feedbackType).kind;
    AddField(&body, "EmailTo", fields.representative.empty() ? context.defaultRecipient : fields.representative);
    // The subject and version use context.productText as given, not FeedbackProductText.
    AddField(&body, "EmailSubject", context.productText + " " + kind);
    AddField(&body, "Name", fields.name);
    AddField(&body, "Company Name", fields.company);
    AddField(&body, "Email", fields.email);
    AddField(&body, "Telephone", fields.telephone);
    AddField(&body, "Respond Via", RespondViaText(fields.respondVia));
    AddField(&body, "Registered Name", context.registeredName);
    AddField(&body, "Registered Company", context.registeredCompany);
    AddField(&body, "Software Version", context.productText + " version " + context.softwareVersion);
    AddField(&body, "Installation Path", computer.installationPath);
    AddField(&body, "Computer Information", computer.computerInformation);
    // The description is cut to kMaxDescriptionLength characters here, whatever the window
    // allowed.
    AddField(&body, "Feedback", LimitDescription(fields.description));

    // A context attachment that can't be read is dropped without a notice. Only the first one is
    // read whole and then cut to its last kFeedbackLogTailBytes.
    for (const std::string* path : {&context.firstAttachment, &context.secondAttachment, &context.thirdAttachment}) {
        if (path->empty()) continue;
        FileRead read = reader(*path, kAnySize);
        if (read.failure != FileReadFailure::kNone) continue;
        if (path == &context.firstAttachment) read.bytes = LogTail(read.bytes, kFeedbackLogTailBytes);
        body.push_back(FilePart(*path, std::move(read.bytes)));
    }
    if (!fields.chosenFile.empty()) {
        // Read against the limit again, because the file may have grown since it was chosen.
        FileRead read = reader(fields.chosenFile, kMaxChosenFileBytes);
        if (read.failure != FileReadFailure::kNone) {
            const std::string name = FileNameOf(fields.chosenFile);
            if (failure) {
                *failure = read.failure == FileReadFailure::kTooBig ? FileTooBigNotice(name, read.size)
                                                                     : FileReadErrorNotice(name, read);
            }
            // The whole feedback is abandoned: nothing is sent without the chosen file.
            return status::kNothingDone;
        }
        body.push_back(FilePart(fields.chosenFile, std::move(read.bytes)));
    }
    if (parts) *parts = std::move(body);
    return status::kOk;
}

// A reply that arrives but lacks the completion text is also kSendFailed. lastError stays empty
// then, so FeedbackSendErrorNotice shows no Error line.
int32_t FeedbackReplyOutcome(const HttpReply& reply, std::string* lastError) {
    if (lastError) lastError->clear();
    if (!reply.ok) {
        if (lastError) *lastError = reply.error;
        return status::web::kSendFailed;
    }
    return reply.body.find(kScriptCompleted) != std::string::npos ? status::kOk : status::web::kSendFailed;
}

WebNotice FeedbackSentNotice(const std::string& feedbackKind) {
    return WebNotice{"Thank you for submitting your " + feedbackKind + ".", "Feedback Successfully Sent",
                     WebMessageKind::kInformation};
}

WebNotice FeedbackSendErrorNotice(const std::string& feedbackKind, const std::string& lastError) {
    return WebNotice{"There was an error trying to send your " + feedbackKind + " to Velmora.\n\nPlease try again." +
                         ErrorLine(lastError),
                     "Error Sending Feedback", WebMessageKind::kWarning};
}

WebNotice InternetAccessErrorNotice(const std::string& error) {
    return WebNotice{std::string("Error connecting to Velmora's customer feedback internet service.\n\n") +
                         "This feature requires your computer to be connected to the internet\n" +
                         "and able to reach Velmora's web site (" + kWebSiteName + ")." +
                         "\n\nPlease make a connection to the internet and try again." + ErrorLine(error),
                     "Internet Access Error", WebMessageKind::kError};
}

WebNotice FileReadErrorNotice(const std::string& name, const FileRead& read) {
    const std::string opening = "Error sending the file \"" + name + "\". ";
    std::string text;
    // The default branch covers kTooBig, kOther and kNone, and appends the system's message when
    // there is one.
    switch (read.failure) {
        case FileReadFailure::kMissing:
            text = opening + "\nThe file is empty or can't be found on the system." +
                   "\n\nPlease check your file name and try again.";
            break;
        case FileReadFailure::kInUse:
            text = opening + "\nThe file is open and in use with another application." +
                   "\n\nPlease close the file and try again.";
            break;
        default:
            text = opening + "\n\nPlease try again." + ErrorLine(read.message);
            break;
    }
    return WebNotice{std::move(text), "Error Reading File", WebMessageKind::kError};
}

}  // namespace web
