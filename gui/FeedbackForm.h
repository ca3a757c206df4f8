// "Send Feedback to Velmora": contact details, the kind of feedback, a description, the diagnostic
// log and one chosen file, posted to the maker's web service. The form is not modal; the post
// runs on the window's thread and lets events run while the bytes go out, so the form repaints,
// its bar moves and closing it stops the upload. Its fields scroll above Send, so the form keeps
// to the free part of its screen (ScreenRoom) at any size and scale with Send on it.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/Feedback.h"
#include "web/HttpClient.h"
#include "web/WebPrompter.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class WindowWebPrompter;

// The contact details the form remembers, kept per user under the maker's organisation.
constexpr const char* kFeedbackFormSettings = "FeedbackForm";
web::RememberedContact ReadRememberedContact();
void WriteRememberedContact(const web::RememberedContact& contact);

// What the form needs from the program around it.
struct FeedbackServices {
    // A client for the maker's web service (its address, time-outs).
    std::function<web::HttpOptions()> httpOptions;
    // Plays the system sound of a kind of message, for the form's own boxes (which belong to the
    // form: closing one gives the focus back to the form, never to the main window behind it).
    std::function<void(int kind)> sound;
    // Called with true before a request starts and with false after it ended; while it returns
    // false on true, nothing is sent (another request or an update is under way).
    std::function<bool(bool starting)> requestUnderWay;
    // The file to send; empty: the file dialog.
    std::function<QString(const QString& startFolder)> chooseFile;
    web::FeedbackComputer computer;
    // Writes a line to the diagnostic log.
    std::function<void(const std::string& line)> log;
};

class FeedbackForm : public QDialog {
    Q_OBJECT
public:
    FeedbackForm(FeedbackServices services, QWidget* mainWindow);
    ~FeedbackForm() override;

    void SetFeedbackContext(const web::FeedbackContext& context);
    // The Send button waits while an update runs in the main window.
    void SetSendAllowed(bool allowed);

    const std::string& feedbackKind() const { return feedbackKind_; }
    const std::string& lastError() const { return lastError_; }
    bool transferring() const { return transferring_; }
    // The chosen file with its folder; empty when none.
    const QString& chosenFile() const { return chosenFile_; }
    // The body Send would post now (web::BuildFeedbackParts): the fields, the log's last lines as
    // they are at this moment, the chosen file. status::kOk, else status::kNothingDone with
    // *failure saying why the chosen file cannot go.
    int32_t PartsToSend(std::vector<web::FormPart>* parts, web::WebNotice* failure) const;

public slots:
    void cbFeedbackTypeChange(int index);
    void btnSendFileClick();
    void btnSendClick();

    QPushButton* sendButton() const { return btnSend; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Esc

private:
    void BuildControls();
    // The form's size: what its fields ask for, within the room its screen has; placed over the
    // main window, inside the screen.
    void FitToScreen();
    void FormShow();
    web::FeedbackFields Fields() const;
    void FocusField(web::FeedbackField field);
    void Log(const std::string& line) const;
    int32_t PostFeedback();
    void OnTransfer(const web::TransferEvent& event);

    FeedbackServices services_;
    std::unique_ptr<WindowWebPrompter> prompter_;
    web::FeedbackContext context_;
    std::string feedbackKind_;
    std::string lastError_;
    std::string rememberedRecipient_;
    QString chosenFile_;
    bool transferring_ = false;
    bool sendAllowed_ = true;
    web::HttpClient* request_ = nullptr;  // the post under way

    QScrollArea* fields_ = nullptr;
    std::vector<QLineEdit*> wideEdits_;  // the edits that ask for a generous width
    QLineEdit* edName = nullptr;
    QLineEdit* edCompany = nullptr;
    QLineEdit* edEmail = nullptr;
    QLineEdit* edTelephone = nullptr;
    QComboBox* cbFeedbackType = nullptr;
    QComboBox* cbRespondVia = nullptr;
    QLabel* lblDescription = nullptr;
    QPlainTextEdit* reDescription = nullptr;
    QLineEdit* edSendFile = nullptr;
    QToolButton* btnSendFile = nullptr;
    QLineEdit* edEmailTo = nullptr;
    QPushButton* btnSend = nullptr;
    QProgressBar* pbWeb = nullptr;
};
