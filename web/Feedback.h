// The feedback form's rules without its window: the texts it shows, the checks before a send,
// the multipart body it posts and the messages that report the outcome. The window (and the
// tests) hand in what the operator typed and chose; nothing here shows or reads anything on
// screen, and only BuildFeedbackParts reads files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "web/HttpClient.h"
#include "web/WebPrompter.h"

namespace web {

// ---- The form's texts -------------------------------------------------------------------------

constexpr const char* kFeedbackFormCaption = "Send Feedback to Velmora";

struct ControlText {
    const char* label;
    const char* hint;
};
constexpr ControlText kNameControl{"Name (required)", "Please enter your first and last name"};
constexpr ControlText kCompanyControl{"Company Name", "Please enter the name of your company"};
constexpr ControlText kEmailControl{"Email Address", "Please enter your email address"};
constexpr ControlText kTelephoneControl{"Telephone (include area code)",
                                        "Please enter your phone number including area and country codes"};
constexpr ControlText kFeedbackTypeControl{"Type of feedback", "What type of feedback do you want to send to Velmora?"};
constexpr ControlText kRespondViaControl{"Please respond via", "How can Velmora contact you?"};
// The description's label before a type is chosen; the type's own label replaces it.
constexpr ControlText kDescriptionControl{"Please describe the issue or bug", "Please enter your comments here"};
constexpr ControlText kSendFileControl{"Send the following file (file size can be up to 8 MB):",
                                       "Click the browse button to pick the file you want to send."};
constexpr const char* kSendFileButtonHint = "Click this button to find the file you want to send.";
constexpr ControlText kEmailToControl{"Send the feedback to my Velmora Representative's email address:",
                                      "Enter your representative's email address here (name@velmora.com)"};
constexpr ControlText kSendButton{"Send", "Click to send this information to Velmora"};

// The file dialog. Its filter as the operator reads it ("description|pattern"); the window puts
// the pattern that lists every file on its system after the description.
constexpr const char* kFileDialogTitle = "Send File with Feedback";
constexpr const char* kFileDialogFilter = "Any File Type (*.*)|*.*";
constexpr const char* kFileDialogFilterDescription = "Any File Type";

// The description holds at most this many characters.
constexpr std::size_t kMaxDescriptionLength = 2048;
// The largest file that may go with the feedback (8 MiB).
constexpr uint64_t kMaxChosenFileBytes = 8388608;

// The feedback types, by their index in the list: the item, the kind of feedback the messages
// and the subject name, and the description's label.
struct FeedbackType {
    const char* item;
    const char* kind;
    const char* descriptionLabel;
};
constexpr std::array<FeedbackType, 4> kFeedbackTypes{{
    {"General Feedback", "General Feedback", "Please describe the feedback below"},
    {"Feature Suggestion", "Feature Suggestion", "Please describe the feature suggestion below"},
    {"Bug Report", "Bug Report", "Please describe the bug or issue below"},
    {"Other", "Other Feedback", "Please describe the other feedback below"},
}};
constexpr int kGeneralFeedback = 0;
// The type at index; an index outside the list is general feedback.
const FeedbackType& FeedbackTypeAt(int index);

// How the operator wants an answer, by index in the list; kNoRespondVia when nothing is chosen.
constexpr std::array<const char*, 5> kRespondViaItems{
    "No response necessary", "Email", "Telephone (morning is best)", "Telephone (mid day is best)",
    "Telephone (afternoon is best)"};
constexpr int kNoRespondVia = -1;
constexpr int kNoResponseNecessary = 0;
constexpr int kRespondViaEmail = 1;
// The text sent for the choice; "Unknown RespondVia" for none (or an index outside the list).
std::string RespondViaText(int index);

// ---- What the form works with -----------------------------------------------------------------

// What the main window hands to the form before it shows it, in this order.
struct FeedbackContext {
    std::string productText;         // the main window's caption: product + " Firmware Updater"
    std::string softwareVersion;     // the name of the firmware image the window shows
    std::string registeredName;      // replaces the remembered name when not empty
    std::string registeredCompany;   // replaces the remembered company when not empty
    std::string defaultRecipient;    // where the feedback goes when no representative is named
    std::string firstAttachment;     // the diagnostic log: its last kFeedbackLogTailBytes go
    std::string secondAttachment;
    std::string thirdAttachment;
    std::string fileDialogFolder;    // where the file dialog starts
};

// What the operator typed and chose.
struct FeedbackFields {
    std::string name;
    std::string company;
    std::string email;
    std::string telephone;
    int feedbackType = kGeneralFeedback;
    int respondVia = kRespondViaEmail;  // kNoRespondVia when nothing is chosen
    std::string description;
    std::string representative;          // the representative's address; empty: the default recipient
    std::string chosenFile;              // the file to send with its folder; empty: none
};

// The contact details remembered between uses of the form.
struct RememberedContact {
    std::string name;
    std::string company;
    std::string phone;
    std::string email;
    std::string emailTo;
};

// The fields the form opens with: the remembered contact (the registered name and company
// before it when the context has them), general feedback, an answer by e-mail, nothing else.
FeedbackFields StartingFeedbackFields(const RememberedContact& remembered, const FeedbackContext& context);
// What the form remembers of the fields after a send.
RememberedContact ContactToRemember(const FeedbackFields& fields);
// The product text the form names, or applicationName when the window gave none.
std::string FeedbackProductText(const FeedbackContext& context, const std::string& applicationName);

// A message for the operator.
struct WebNotice {
    std::string text;
    std::string caption;
    WebMessageKind kind = WebMessageKind::kInformation;
};
// Shows a notice with an OK button.
void ShowNotice(WebPrompter& prompter, const WebNotice& notice);

// ---- Checks before a send ---------------------------------------------------------------------

// The field that gets the focus after a failed check.
enum class FeedbackField { kNone, kName, kTelephone, kEmailTo, kEmail };

struct FeedbackCheck {
    bool ok = true;
    WebNotice notice;  // the warning of the first failed check
    FeedbackField focus = FeedbackField::kNone;
};

// The first check the fields fail, in the order the form makes them; ok when none fails.
FeedbackCheck CheckFeedbackFields(const FeedbackFields& fields);

// Whether a file of sizeBytes may be chosen; the notice to show when not. name is the file's name
// without its folder.
bool ChosenFileSizeFits(uint64_t sizeBytes);
WebNotice FileTooBigNotice(const std::string& name, uint64_t sizeBytes);
// A size in MiB with one decimal and a point whatever the locale ("8.0" for 8388609 bytes).
std::string MebibyteText(uint64_t sizeBytes);

// The description cut to kMaxDescriptionLength characters (UTF-8 sequences kept whole).
std::string LimitDescription(const std::string& description);

// ---- The post ---------------------------------------------------------------------------------

// Why a file could not be read.
enum class FileReadFailure { kNone, kMissing, kInUse, kTooBig, kOther };
struct FileRead {
    FileReadFailure failure = FileReadFailure::kNone;
    std::string bytes;
    uint64_t size = 0;    // of a file that is too big: how big it is
    std::string message;  // the system's message for a failure
};
// No limit on what ReadAttachment reads.
constexpr uint64_t kAnySize = UINT64_MAX;
// Reads a file to attach, up to maxBytes (a larger file is kTooBig). A missing or empty file is
// kMissing, one the system holds busy is kInUse.
using AttachmentReader = std::function<FileRead(const std::string& path, uint64_t maxBytes)>;
FileRead ReadAttachment(const std::string& path, uint64_t maxBytes);

// What the program says about the computer it runs on.
struct FeedbackComputer {
    std::string installationPath;     // the program file's full path
    std::string computerInformation;  // the operating system's description
};

// The multipart body of a feedback: the text fields in the order the web service reads them, the
// context's attachments that can be read (the diagnostic log first, its LogTail; the others are
// passed over silently), then the chosen file. Returns status::kOk, or status::kNothingDone with
// *failure set when the chosen file could not be attached (nothing is to be sent then). The chosen
// file is held to kMaxChosenFileBytes again here: it may have grown since it was chosen.
int32_t BuildFeedbackParts(const FeedbackContext& context, const FeedbackFields& fields,
                           const FeedbackComputer& computer, std::vector<FormPart>* parts, WebNotice* failure,
                           const AttachmentReader& reader = ReadAttachment);

// The diagnostic log goes with a feedback as its last 32 KiB, read when the feedback is sent; the
// log file itself is left as it is.
constexpr uint64_t kFeedbackLogTailBytes = 32768;
// The last maxBytes of a log at most, beginning with a whole line: the whole log when it is no
// longer; the last maxBytes as they are when no line begins in them.
std::string LogTail(const std::string& log, uint64_t maxBytes);

// A file's part: named after the file (without its folder), with a content type by extension.
FormPart FilePart(const std::string& path, std::string bytes);
std::string ContentTypeFor(const std::string& fileName);

// The web service's answer to a post: 1 when it says "Script Completed", else
// status::web::kSendFailed; a failed request leaves its message in *lastError (emptied first, so
// an older failure is never shown for a newer one).
int32_t FeedbackReplyOutcome(const HttpReply& reply, std::string* lastError);
// Posts the parts to the feedback script and reads the answer (FeedbackReplyOutcome).
int32_t PostFeedback(HttpClient& client, const std::vector<FormPart>& parts, std::string* lastError);

// ---- Outcome messages -------------------------------------------------------------------------

WebNotice FeedbackSentNotice(const std::string& feedbackKind);
WebNotice FeedbackSendErrorNotice(const std::string& feedbackKind, const std::string& lastError);
// The web service could not be reached when the form was to open.
WebNotice InternetAccessErrorNotice(const std::string& error);
WebNotice FileReadErrorNotice(const std::string& name, const FileRead& read);

}  // namespace web
