#include "gui/FeedbackForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/Accessibility.h"
#include "gui/MessageBoxes.h"
#include "gui/Preferences.h"
#include "gui/ScreenFit.h"
#include "gui/WindowWebPrompter.h"
#include "web/WebHost.h"
#include "web/WebStatus.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The width the name, address and representative fields ask for where the screen has the room.
constexpr int kWideEditWidth = 320;

// An upload bigger than this shows its progress bar.
constexpr uint64_t kShowProgressAboveBytes = 2097152;

// "Any File Type (*.*)" on Windows, "Any File Type (*)" where "*.*" would hide names without a dot.
QString FileDialogFilter() {
    return QString::fromLatin1("%1 (%2)").arg(QLatin1String(web::kFileDialogFilterDescription), AnyFilePattern());
}

// The hourglass while the post runs, whatever way it ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

web::RememberedContact ReadRememberedContact() {
    QSettings settings(kPreferencesOrganisation, kFeedbackFormSettings);
    web::RememberedContact c;
    c.name = S(settings.value("Name").toString());
    c.company = S(settings.value("Company").toString());
    c.phone = S(settings.value("Phone").toString());
    c.email = S(settings.value("Email").toString());
    c.emailTo = S(settings.value("EmailTo").toString());
    return c;
}

void WriteRememberedContact(const web::RememberedContact& c) {
    QSettings settings(kPreferencesOrganisation, kFeedbackFormSettings);
    settings.setValue("Name", Q(c.name));
    settings.setValue("Company", Q(c.company));
    settings.setValue("Phone", Q(c.phone));
    settings.setValue("Email", Q(c.email));
    settings.setValue("EmailTo", Q(c.emailTo));
    settings.sync();
}

FeedbackForm::FeedbackForm(FeedbackServices services, QWidget* mainWindow)
    : QDialog(mainWindow), services_(std::move(services)) {
    setObjectName("frmWeb");
    setWindowTitle(QString::fromLatin1(web::kFeedbackFormCaption));
    // A fixed border and only the system menu's close: no resizing, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    prompter_ = std::make_unique<WindowWebPrompter>(this, services_.sound);
    BuildControls();
    NameControls(this);
}

FeedbackForm::~FeedbackForm() {
    if (request_) request_->Abort();
}

void FeedbackForm::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    // Everything but Send (and the bar of an upload) scrolls where the screen is too small; the
    // keys begin in the name field.
    auto* layout = AddScrollingPage(this, outer, "feedbackFields", "feedbackPage", &fields_);
    QWidget* page = fields_->widget();
    auto* form = new QFormLayout;
    // A narrow screen puts the labels above their fields.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    layout->addLayout(form);

    auto edit = [this, page, form](const char* name, const web::ControlText& text) {
        auto* e = new QLineEdit(page);
        e->setObjectName(name);
        e->setToolTip(QString::fromLatin1(text.hint));
        e->setMinimumWidth(kWideEditWidth);
        wideEdits_.push_back(e);
        form->addRow(QString::fromLatin1(text.label), e);
        return e;
    };
    auto list = [page, form](const char* name, const web::ControlText& text) {
        auto* c = new QComboBox(page);
        c->setObjectName(name);
        c->setEditable(false);
        c->setToolTip(QString::fromLatin1(text.hint));
        form->addRow(QString::fromLatin1(text.label), c);
        return c;
    };

    edName = edit("edName", web::kNameControl);
    edCompany = edit("edCompany", web::kCompanyControl);
    edEmail = edit("edEmail", web::kEmailControl);
    edTelephone = edit("edTelephone", web::kTelephoneControl);
    cbFeedbackType = list("cbFeedbackType", web::kFeedbackTypeControl);
    for (const web::FeedbackType& t : web::kFeedbackTypes) cbFeedbackType->addItem(QString::fromLatin1(t.item));
    cbRespondVia = list("cbRespondVia", web::kRespondViaControl);
    for (const char* item : web::kRespondViaItems) cbRespondVia->addItem(QString::fromLatin1(item));

    lblDescription = new QLabel(QString::fromLatin1(web::kDescriptionControl.label), page);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setWordWrap(true);
    layout->addWidget(lblDescription);
    reDescription = new QPlainTextEdit(page);
    reDescription->setObjectName("reDescription");
    reDescription->setToolTip(QString::fromLatin1(web::kDescriptionControl.hint));
    reDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reDescription->setFixedHeight(120);
    layout->addWidget(reDescription);

    auto* fileLabel = new QLabel(QString::fromLatin1(web::kSendFileControl.label), page);
    fileLabel->setWordWrap(true);
    layout->addWidget(fileLabel);
    auto* fileRow = new QHBoxLayout;
    edSendFile = new QLineEdit(page);
    edSendFile->setObjectName("edSendFile");
    edSendFile->setReadOnly(true);
    edSendFile->setToolTip(QString::fromLatin1(web::kSendFileControl.hint));
    btnSendFile = new QToolButton(page);
    btnSendFile->setObjectName("btnSendFile");
    btnSendFile->setText(QStringLiteral("..."));
    btnSendFile->setToolTip(QString::fromLatin1(web::kSendFileButtonHint));
    fileRow->addWidget(edSendFile);
    fileRow->addWidget(btnSendFile);
    layout->addLayout(fileRow);

    auto* toLabel = new QLabel(QString::fromLatin1(web::kEmailToControl.label), page);
    toLabel->setWordWrap(true);
    layout->addWidget(toLabel);
    edEmailTo = new QLineEdit(page);
    edEmailTo->setObjectName("edEmailTo");
    edEmailTo->setToolTip(QString::fromLatin1(web::kEmailToControl.hint));
    layout->addWidget(edEmailTo);
    layout->addStretch(1);

    pbWeb = new QProgressBar(this);
    pbWeb->setObjectName("pbWeb");
    pbWeb->setTextVisible(false);
    pbWeb->hide();
    outer->addWidget(pbWeb);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnSend = new QPushButton(QString::fromLatin1(web::kSendButton.label), this);
    btnSend->setObjectName("btnSend");
    btnSend->setToolTip(QString::fromLatin1(web::kSendButton.hint));
    btnSend->setDefault(true);
    btnSend->setAutoDefault(true);
    buttons->addWidget(btnSend);
    outer->addLayout(buttons);

    connect(cbFeedbackType, &QComboBox::currentIndexChanged, this, &FeedbackForm::cbFeedbackTypeChange);
    connect(btnSendFile, &QToolButton::clicked, this, &FeedbackForm::btnSendFileClick);
    connect(btnSend, &QPushButton::clicked, this, &FeedbackForm::btnSendClick);
    // The description holds at most so many characters, however it got there (typed or pasted).
    connect(reDescription, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = reDescription->toPlainText();
        const std::string limited = web::LimitDescription(S(text));
        if (limited.size() == S(text).size()) return;
        reDescription->setPlainText(Q(limited));
        reDescription->moveCursor(QTextCursor::End);
    });
}

void FeedbackForm::SetFeedbackContext(const web::FeedbackContext& context) { context_ = context; }

void FeedbackForm::SetSendAllowed(bool allowed) {
    sendAllowed_ = allowed;
    if (!transferring_) btnSend->setEnabled(allowed);
}

void FeedbackForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;  // the desktop showing it again (restored), not an opening
    FormShow();
    FitToScreen();
}

void FeedbackForm::FitToScreen() {
    const QSize room = ScreenRoom(this);
    const QMargins margins = layout()->contentsMargins();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fields_);
    const int chromeWidth = margins.left() + margins.right();
    // The wide fields as wide as they ask, where the screen has the room; narrower where it has
    // not, down to what their labels above them leave.
    QWidget* page = fields_->widget();
    for (QLineEdit* e : wideEdits_) e->setMinimumWidth(kWideEditWidth);
    page->adjustSize();
    if (page->sizeHint().width() + chromeWidth + scrollBar > room.width()) {
        const int narrow = std::max(80, room.width() - chromeWidth - scrollBar - 8);
        for (QLineEdit* e : wideEdits_) e->setMinimumWidth(std::min(kWideEditWidth, narrow));
    }
    const QSize pageWanted = page->sizeHint();
    const int buttonsHeight = btnSend->sizeHint().height() + layout()->spacing();
    const int chromeHeight = margins.top() + margins.bottom() + buttonsHeight;
    // The long labels wrap: the page's height is the one it needs at the width it gets, which
    // its size hint (taken at another width) does not say.
    const auto heightAt = [&](int pageWidth) {
        return (page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : pageWanted.height()) + chromeHeight;
    };
    int width = std::min(room.width(), pageWanted.width() + chromeWidth);
    int wantedHeight = heightAt(width - chromeWidth);
    // Room for the scroll bar only where the page will scroll.
    if (wantedHeight > room.height()) {
        width = std::min(room.width(), pageWanted.width() + chromeWidth + scrollBar);
        wantedHeight = heightAt(width - chromeWidth - scrollBar);
    }
    const int height = std::min(room.height(), wantedHeight);
    // A page given all it needs has no scroll bar. Left to itself the area may keep one it took
    // while the form was smaller: the bar narrows the page, its labels wrap once more, and the
    // page then needs the bar it has.
    const bool scrolls = wantedHeight > room.height();
    fields_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A fixed border: the form is as large as it needs, never larger than the screen allows.
    setFixedSize(width, height);
    // Centred on the main window, inside the screen.
    PlaceInsideScreen(this);
}

void FeedbackForm::FormShow() {
    const web::RememberedContact remembered = ReadRememberedContact();
    const web::FeedbackFields start = web::StartingFeedbackFields(remembered, context_);
    context_.productText = web::FeedbackProductText(context_, S(QApplication::applicationName()));
    edName->setText(Q(start.name));
    edCompany->setText(Q(start.company));
    edEmail->setText(Q(start.email));
    edTelephone->setText(Q(start.telephone));
    rememberedRecipient_ = remembered.emailTo;
    edEmailTo->setText(Q(rememberedRecipient_));
    edSendFile->clear();
    chosenFile_.clear();
    reDescription->clear();
    cbRespondVia->setCurrentIndex(start.respondVia);
    // The change handler runs even when the list already shows the type.
    cbFeedbackType->blockSignals(true);
    cbFeedbackType->setCurrentIndex(start.feedbackType);
    cbFeedbackType->blockSignals(false);
    cbFeedbackTypeChange(start.feedbackType);
    pbWeb->hide();
    transferring_ = false;
    btnSend->setEnabled(sendAllowed_);
}

void FeedbackForm::cbFeedbackTypeChange(int index) {
    const web::FeedbackType& type = web::FeedbackTypeAt(index);
    feedbackKind_ = type.kind;
    lblDescription->setText(QString::fromLatin1(type.descriptionLabel));
}

void FeedbackForm::btnSendFileClick() {
    edSendFile->clear();
    chosenFile_.clear();
    const QString start = Q(context_.fileDialogFolder);
    const QString path = services_.chooseFile
                             ? services_.chooseFile(start)
                             : QFileDialog::getOpenFileName(this, QString::fromLatin1(web::kFileDialogTitle), start,
                                                            FileDialogFilter());
    if (path.isEmpty()) return;
    const QFileInfo file(path);
    const uint64_t size = static_cast<uint64_t>(file.size());
    if (!web::ChosenFileSizeFits(size)) {
        web::ShowNotice(*prompter_, web::FileTooBigNotice(S(file.fileName()), size));
        return;
    }
    chosenFile_ = file.absoluteFilePath();
    edSendFile->setText(file.fileName());
}

web::FeedbackFields FeedbackForm::Fields() const {
    web::FeedbackFields f;
    f.name = S(edName->text());
    f.company = S(edCompany->text());
    f.email = S(edEmail->text());
    f.telephone = S(edTelephone->text());
    f.feedbackType = cbFeedbackType->currentIndex();
    f.respondVia = cbRespondVia->currentIndex();
    f.description = S(reDescription->toPlainText());
    f.representative = S(edEmailTo->text());
    f.chosenFile = S(chosenFile_);
    return f;
}

void FeedbackForm::Log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

void FeedbackForm::FocusField(web::FeedbackField field) {
    QWidget* target = nullptr;
    switch (field) {
        case web::FeedbackField::kName: target = edName; break;
        case web::FeedbackField::kTelephone: target = edTelephone; break;
        case web::FeedbackField::kEmailTo: target = edEmailTo; break;
        case web::FeedbackField::kEmail: target = edEmail; break;
        case web::FeedbackField::kNone: break;
    }
    if (target) target->setFocus(Qt::OtherFocusReason);
}

void FeedbackForm::btnSendClick() {
    if (transferring_ || !sendAllowed_) return;
    const web::FeedbackFields fields = Fields();
    const web::FeedbackCheck check = web::CheckFeedbackFields(fields);
    if (!check.ok) {
        web::ShowNotice(*prompter_, check.notice);
        FocusField(check.focus);
        return;
    }
    if (services_.requestUnderWay && !services_.requestUnderWay(true)) return;

    btnSend->setEnabled(false);
    int32_t outcome;
    {
        BusyCursor hourglass;
        // The contact details are kept whatever the post's outcome.
        WriteRememberedContact(web::ContactToRemember(fields));
        outcome = PostFeedback();
    }
    btnSend->setEnabled(sendAllowed_);
    if (services_.requestUnderWay) services_.requestUnderWay(false);

    if (outcome == status::kOk) {
        hide();
        QApplication::processEvents();
        web::ShowNotice(*prompter_, web::FeedbackSentNotice(feedbackKind_));
        close();
    } else if (outcome == status::web::kSendFailed && isVisible()) {
        web::ShowNotice(*prompter_, web::FeedbackSendErrorNotice(feedbackKind_, lastError_));
    }
    // kNothingDone: the chosen file could not be attached, and that was said already.
}

int32_t FeedbackForm::PartsToSend(std::vector<web::FormPart>* parts, web::WebNotice* failure) const {
    return web::BuildFeedbackParts(context_, Fields(), services_.computer, parts, failure);
}

int32_t FeedbackForm::PostFeedback() {
    std::vector<web::FormPart> parts;
    web::WebNotice failure;
    if (PartsToSend(&parts, &failure) != status::kOk) {
        web::ShowNotice(*prompter_, failure);
        return status::kNothingDone;
    }
    web::HttpClient client(services_.httpOptions ? services_.httpOptions() : web::HttpOptions{});
    client.SetTransferHook([this](const web::TransferEvent& event) { OnTransfer(event); });
    request_ = &client;
    Log("Sending the " + feedbackKind_ + " to " + client.Options().baseUrl + web::kFeedbackScriptPath);
    const int32_t outcome = web::PostFeedback(client, parts, &lastError_);
    request_ = nullptr;
    Log(outcome == status::kOk ? "The " + feedbackKind_ + " was sent."
                               : "The " + feedbackKind_ + " could not be sent: " + lastError_);
    transferring_ = false;
    pbWeb->hide();
    return outcome;
}

void FeedbackForm::OnTransfer(const web::TransferEvent& event) {
    if (event.upload && event.phase == web::TransferEvent::kBegin) {
        transferring_ = true;
        if (event.total > kShowProgressAboveBytes) {
            pbWeb->setRange(0, static_cast<int>(std::min<uint64_t>(event.total, INT32_MAX)));
            pbWeb->setValue(0);
            pbWeb->show();
        }
    } else if (event.phase == web::TransferEvent::kWork) {
        if (event.upload && pbWeb->isVisible())
            pbWeb->setValue(static_cast<int>(std::min<uint64_t>(event.done, INT32_MAX)));
    } else if (event.phase == web::TransferEvent::kEnd) {
        pbWeb->hide();
        transferring_ = false;
    }
    QApplication::processEvents();
}

void FeedbackForm::closeEvent(QCloseEvent* event) {
    // Closing the form during a post stops it (also before its first byte went out); the post
    // then ends as a failure nobody is shown.
    if (request_) request_->Abort();
    QDialog::closeEvent(event);
}

void FeedbackForm::reject() {
    if (request_) request_->Abort();
    QDialog::reject();
}
