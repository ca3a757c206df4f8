#include "gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/FirmwareSelection.h"
#include "app/UpdateSteps.h"
#include "app/Updater.h"
#include "bsl/FileSignature.h"
#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Text.h"
#include "gui/Accessibility.h"
#include "gui/ChooseDialog.h"
#include "gui/HelpDialog.h"
#include "gui/HistoryDialog.h"
#include "gui/PortComboBox.h"
#include "gui/MessageBoxes.h"
#include "gui/NextRunView.h"
#include "gui/Preferences.h"
#include "gui/WindowTexts.h"
#include "platform/OsDescription.h"
#include "platform/PortOpen.h"
#include "platform/PortWatch.h"
#include "platform/SerialPort.h"
#include "platform/Signing.h"
#include "web/VersionCheck.h"
#include "web/WebHost.h"

namespace {

constexpr const char* kNoPorts = "No Comm Ports Found";
constexpr int kClientWidth = 342;
constexpr int kClientHeight = 262;

QString Q(const std::string& s) { return QString::fromStdString(s); }
// What the updater says, shown: a message keeps its lines and tabs, a status line, a choice or a
// port's description is one line, and any other control character (from an instrument's name, a
// record, a simulator's announcement) is a visible escape, never obeyed.
QString ShownLines(const std::string& s) { return Q(ShownText(s, KeptControls::TabsAndLineFeeds)); }
QString ShownLine(const std::string& s) { return Q(ShownText(s)); }

// The port list's label, with Alt+P to reach the list from anywhere in the window ("Comm Port"
// ends it). An ampersand of the product's own name stays an ampersand.
QString PortListLabel(const std::string& label) {
    QString text = ShownLines(label);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    const qsizetype port = text.lastIndexOf(QStringLiteral("Port"));
    if (port >= 0) text.insert(port, QLatin1Char('&'));
    return text;
}

QLabel* BoldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

QString FirmwareFileFilters() {
    return QString("Firmware File (*.txt);;Any File (%1)").arg(AnyFilePattern());
}

namespace {

// While a box waits for the operator during an update, the pointer is an arrow again: the
// hourglass would say the box cannot be answered.
class ArrowWhileAsking {
public:
    explicit ArrowWhileAsking(bool busy) : busy_(busy) {
        if (busy_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileAsking() {
        if (busy_) QApplication::restoreOverrideCursor();
    }
    ArrowWhileAsking(const ArrowWhileAsking&) = delete;
    ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

private:
    bool busy_;
};

}  // namespace

QIcon ProductIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/hendle-updater-%1.png").arg(size), QSize(size, size));
    return icon;
}

MainWindow::MainWindow(WindowSetup setup, QWidget* parent) : QDialog(parent), setup_(std::move(setup)) {
    setObjectName("frmMain");
    // A fixed dialog-like window with the system menu and close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ProductIcon());
    BuildControls();
    BuildMenu();
    BuildTimers();
    NameControls(this);
}

MainWindow::~MainWindow() {
    if (cursorBusy_) QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------
// Construction

void MainWindow::BuildControls() {
    auto* content = new QWidget(this);
    content->setFixedSize(kClientWidth, kClientHeight);

    Image1 = new QLabel(content);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(48, 48);
    Image1->setPixmap(QPixmap(":/icons/hendle-updater-48.png"));

    userText1 = new QLabel("This utility updates instrument firmware to", content);
    userText1->setObjectName("userText1");
    userText2 = BoldLabel("Instrument x.yy", content);
    userText2->setObjectName("userText2");
    userText2->setWordWrap(true);
    // Shown once a firmware file is opened. It wraps at the blanks of its words, each short
    // enough for the line (SignatureLineText shortens a long key name).
    signatureText = new QLabel(content);
    signatureText->setObjectName("signatureText");
    signatureText->setWordWrap(true);
    signatureText->setTextFormat(Qt::PlainText);
    signatureText->hide();
    lblConnect = BoldLabel("Connect instrument to computer comm port.", content);
    lblConnect->setObjectName("lblConnect");
    commLabel = new QLabel("Use computer comm port:", content);
    commLabel->setObjectName("commLabel");

    cbCommPort = new PortComboBox(content);
    cbCommPort->setObjectName("cbCommPort");
    cbCommPort->setEditable(false);
    cbCommPort->SetHint("Pick your comm port from this list.");
    QFont bold = cbCommPort->font();
    bold.setBold(true);
    cbCommPort->setFont(bold);
    cbCommPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbCommPort->setMinimumContentsLength(16);
    connect(cbCommPort, &PortComboBox::dropDown, this, &MainWindow::cbCommPortDropDown);
    // A change of the ports that came while the list was open shows once it has closed, and so
    // does the return of the port an update waits on (unless the pick was another port).
    connect(cbCommPort, &PortComboBox::popupClosed, this, [this] {
        if (portRefreshPending_)
            PortsMayHaveChanged();
        else
            ChooseAwaitedPort();
    });
    // activated, not currentIndexChanged: only the operator's pick changes the chosen port, never
    // a refresh of the list.
    connect(cbCommPort, &QComboBox::activated, this, &MainWindow::cbCommPortChange);

    newSN = new QLabel("New Serial Number", content);
    newSN->setObjectName("newSN");
    newSN->hide();
    newSNstr = new QLineEdit(content);
    newSNstr->setObjectName("newSNstr");
    newSNstr->setMaxLength(static_cast<int>(kNewSerialCapacity));
    // Only the characters a serial number is made of (ValidReplacementSerial): what cannot be
    // typed is never dropped later without a word. A space at either end is taken off at Start.
    newSNstr->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString("[A-Za-z0-9_./ -]{0,%1}").arg(kNewSerialCapacity)), newSNstr));
    newSNstr->hide();

    Label1 = BoldLabel("Status:", content);
    Label1->setObjectName("Label1");
    statusText = new QLabel("statusText", content);
    statusText->setObjectName("statusText");
    // "Successfully updated firmware in 45 seconds." is wider than the line beside "Status:" in
    // the fixed-size window: it wraps onto a second line rather than losing its end.
    statusText->setWordWrap(true);
    statusText->hide();
    statusBar = new QProgressBar(content);
    statusBar->setObjectName("statusBar");
    statusBar->setRange(0, 100);
    statusBar->setValue(0);
    // The bar names the step a run is in ("Step 5 of 9") and nothing while none runs.
    statusBar->setTextVisible(false);
    statusBar->setFormat(QString());

    btnStart = new QPushButton(kStartCaption, content);
    btnStart->setObjectName("btnStart");
    btnStart->setDefault(true);
    connect(btnStart, &QPushButton::clicked, this, &MainWindow::btnStartClick);
    btnClose = new QPushButton(kCloseCaption, content);
    btnClose->setObjectName("btnClose");
    connect(btnClose, &QPushButton::clicked, this, &MainWindow::btnCloseClick);

    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(10, 8, 10, 10);
    v->setSpacing(5);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(userText1);
    texts->addWidget(userText2);
    texts->addWidget(signatureText);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    v->addLayout(top);
    v->addWidget(lblConnect);
    v->addWidget(commLabel);
    v->addWidget(cbCommPort);
    auto* serialRow = new QHBoxLayout;
    serialRow->addWidget(newSN);
    serialRow->addWidget(newSNstr, 1);
    v->addLayout(serialRow);
    v->addStretch(1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(Label1);
    statusRow->addWidget(statusText, 1);
    v->addLayout(statusRow);
    v->addWidget(statusBar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnStart);
    buttons->addWidget(btnClose);
    v->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(content);
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::BuildMenu() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName("MainMenu1");
    layout()->setMenuBar(bar);

    auto action = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& key,
                         void (MainWindow::*slot)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File1");
    OpenFirmwareFile1 = action(file, "OpenFirmwareFile1", "&Open Firmware File...", QKeySequence(Qt::CTRL | Qt::Key_O),
                               &MainWindow::OpenFirmwareFile1Click);
    OpenFirmwareFile1->setEnabled(false);
    UpdateFirmware1 = action(file, "UpdateFirmware1", "&Update Firmware", QKeySequence(Qt::CTRL | Qt::Key_F),
                             &MainWindow::UpdateFirmware1Click);
    DumpFirmwareImage1 = action(file, "DumpFirmwareImage1", "&Dump Firmware Image...",
                                QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), &MainWindow::DumpFirmwareImage1Click);
    DumpFirmwareImage1->setVisible(false);
    // The menu item stays hidden, but its shortcut works: a hidden action takes no keys, so the
    // window carries the shortcut itself.
    dumpShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), this);
    dumpShortcut_->setObjectName("dumpShortcut");
    connect(dumpShortcut_, &QShortcut::activated, this, &MainWindow::DumpFirmwareImage1Click);
    file->addSeparator();
    UpdateHistory1 = action(file, "UpdateHistory1", QString::fromUtf8(kUpdateHistoryCommand), {},
                            &MainWindow::UpdateHistory1Click);
    RestoreSettings1 = action(file, "RestoreSettings1", QString::fromUtf8(kRestoreSettingsCommand), {},
                              &MainWindow::RestoreSettings1Click);
    file->addSeparator();
    Exit1 = action(file, "Exit1", "&Exit", QKeySequence(Qt::CTRL | Qt::Key_Q), &MainWindow::Exit1Click);

    QMenu* settings = bar->addMenu("&Settings");
    settings->setObjectName("Settings1");
    VerboseErrorFile1 = settings->addAction("&Verbose Error File");
    VerboseErrorFile1->setObjectName("VerboseErrorFile1");
    VerboseErrorFile1->setCheckable(true);
    VerboseErrorFile1->setChecked(true);
    VerboseErrorFile1->setEnabled(false);
    ForceFindAllCommPorts1 = action(settings, "ForceFindAllCommPorts1", "Force Find All &Comm Ports", {},
                                    &MainWindow::ForceFindAllCommPorts1Click);
    ForceFindAllCommPorts1->setCheckable(true);
    DontEraseData1 = action(settings, "DontEraseData1", "&Don't Erase Data", {}, &MainWindow::DontEraseData1Click);
    DontEraseData1->setCheckable(true);
    DontEraseData1->setVisible(false);
    PromptforSerialNumber1 = action(settings, "PromptforSerialNumber1", "&Replace Serial Number", {},
                                    &MainWindow::PromptforSerialNumber1Click);
    PromptforSerialNumber1->setCheckable(true);
    PromptforSerialNumber1->setVisible(false);
    // Which firmware files count as signed, and whether only those load: for repair and factory
    // use, where files are opened at all. A separator with nothing after it collapses.
    settings->addSeparator();
    TrustedKeysFolder1 = action(settings, "TrustedKeysFolder1", QString::fromUtf8(kTrustedKeysCommand), {},
                                &MainWindow::TrustedKeysFolder1Click);
    TrustedKeysFolder1->setVisible(false);
    RequireSigned1 = action(settings, "RequireSigned1", QString::fromUtf8(kRequireSignedCommand), {},
                            &MainWindow::RequireSigned1Click);
    RequireSigned1->setCheckable(true);
    RequireSigned1->setVisible(false);
    // A command that is off says why in its tooltip.
    settings->setToolTipsVisible(true);

    QMenu* help = bar->addMenu("&Help");
    help->setObjectName("Help1");
    Help2 = action(help, "Help2", "&Help", QKeySequence(Qt::Key_F1), &MainWindow::Help2Click);
    ShowLog1 = action(help, "ShowLog1", "Show &Log", {}, &MainWindow::ShowLog1Click);
    SendFeedback1 = action(help, "SendFeedback1", "Send &Feedback to Velmora...", {}, &MainWindow::SendFeedback1Click);
    CheckforUpdates1 = action(help, "CheckforUpdates1", "Check for &Newer Firmware Version", {},
                              &MainWindow::CheckforUpdates1Click);
    help->addSeparator();
    About1 = action(help, "About1", "&About...", {}, &MainWindow::About1Click);
}

void MainWindow::BuildTimers() {
    auto timer = [this](const char* name, int ms, void (MainWindow::*slot)()) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setSingleShot(true);
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    timerEraseWarn = timer("timerEraseWarn", 500, &MainWindow::timerEraseWarnTimer);
    timerStart = timer("timerStart", 100, &MainWindow::timerStartTimer);
    timerRestore = timer("timerRestore", 100, &MainWindow::timerRestoreTimer);
    timerConstructorErrors = timer("timerConstructorErrors", 100, &MainWindow::timerConstructorErrorsTimer);
    tWebCheck = timer("tWebCheck", 500, &MainWindow::tWebCheckTimer);
    timerWaitingNotice = timer("timerWaitingNotice", 100, &MainWindow::timerWaitingNoticeTimer);
    timerKeysNotice = timer("timerKeysNotice", 100, &MainWindow::timerKeysNoticeTimer);
    awaitedPortRetry_ = new QTimer(this);
    awaitedPortRetry_->setObjectName("awaitedPortRetry");
    awaitedPortRetry_->setSingleShot(true);
    awaitedPortRetry_->setInterval(250);
    connect(awaitedPortRetry_, &QTimer::timeout, this, [this] {
        if (portRefreshPending_)
            PortsMayHaveChanged();
        else
            ChooseAwaitedPort();
    });
}

// ---------------------------------------------------------------------------------------------
// Start-up

void MainWindow::showEvent(QShowEvent* event) {
    if (!started_) {
        started_ = true;
        FormShow();
        // The control with the keyboard's focus shows it from the start, not only once Tab has
        // been pressed: an operator at the keys sees where Enter and the arrows go.
        setAttribute(Qt::WA_KeyboardFocusChange, true);
    }
    QDialog::showEvent(event);
}

void MainWindow::FormShow() {
    options_ = ParseStartArguments(setup_.arguments);
    const Preferences prefs = ReadPreferences();
    storedTrustedKeys_ = prefs.trustedKeys;
    storedRequireSigned_ = prefs.requireSigned;
    UpdaterOptions uo;
    uo.factory = options_.factory;
    uo.rep = options_.rep;
    uo.workFolder = options_.workFolder;
    ChooseSignatureRules(&uo);
    keysInForce_ = uo.trustedKeys;
    // The command line's history wins over the stored one; neither: the working folder's.
    uo.historyDb = !options_.historyDb.empty() ? options_.historyDb : prefs.historyDb;
    // The core names the product, makes the working folder and the log, the session and the loader
    // host with the carried image.
    updater_ = std::make_unique<Updater>(this, uo);
    if (setup_.coreCreated) setup_.coreCreated(*updater_);

    setWindowTitle(Q(updater_->caption));
    QCoreApplication::setApplicationName(Q(updater_->applicationTitle));
    About1->setText(Q("&About " + updater_->productName + " Firmware Updater"));
    if (updater_->openFileAllowed) {
        OpenFirmwareFile1->setEnabled(true);
        TrustedKeysFolder1->setVisible(true);
        RequireSigned1->setVisible(true);
    }
    EnableSignatureCommands();
    if (updater_->factoryMode) {
        PromptforSerialNumber1->setVisible(true);
        DontEraseData1->setVisible(true);
    }

    webHost_ = !options_.webHost.empty() ? options_.webHost
               : !prefs.webHost.empty()  ? prefs.webHost
                                         : std::string(web::kDefaultWebHost);
    webPrompter_ = std::make_unique<WindowWebPrompter>(this, [this](int kind) { PlaySound(kind); }, setup_.openLink);
    findAllComms_ = prefs.findAllComms;
    ForceFindAllCommPorts1->setChecked(findAllComms_);
    verboseLog_ = true;
    VerboseErrorFile1->setChecked(true);

    LoadPortList();
    // The unfinished update in the working folder (the one started last), which the window
    // waits for: the port it last ran on is chosen whenever it is listed, unless the operator
    // chooses another.
    AwaitUpdateOf(updater_->WaitingUpdatePlan(), std::string());
    // A port named on the command line wins over the one an unfinished update waits on, and that
    // one over the one saved last time. Without any of them, or with a saved one that is not
    // listed now, the maker's cable is chosen, else a simulated instrument, else the first row.
    int row = RowOfNamedPort(portList_, options_.port);
    if (row >= 0 && RowOfNamedPort(portList_, awaitedPort_) != row) awaitedPort_.clear();
    if (row < 0) row = RowOfNamedPort(portList_, awaitedPort_);
    if (row < 0) row = RowOfNamedPort(portList_, prefs.commPort);
    if (row < 0) row = PreferredPortRow(portList_);
    ChoosePort(row);
    WatchPorts();

    ShowProductTexts();
    FollowPlan(PlanCheck::PortShown);
    CentreOnScreen();

    // A program that cannot work says so and ends; nothing else is worth showing then.
    if (updater_->bsl->status < 0 || updater_->workFolderError != 0 || !updater_->trustError.empty()) {
        timerConstructorErrors->start();
    } else if (updater_->NeedsDataEraseWarning()) {
        timerEraseWarn->start();
    } else {
        AfterStartUpWarning();
    }
}

void MainWindow::CentreOnScreen() {
    QScreen* s = screen();
    if (!s) return;
    adjustSize();
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::ShowProductTexts() {
    // The image's name may come from a firmware file.
    userText1->setText(ShownLines(updater_->userText1));
    userText2->setText(ShownLines(updater_->userText2));
    commLabel->setText(PortListLabel(updater_->commLabel));
    lblConnect->setText(ShownLines(updater_->lblConnect));
}

void MainWindow::ShowSignature() {
    const SignatureCheck& check = updater_->FirmwareSignature();
    if (IsCarriedImageCheck(check)) {
        signatureText->hide();
        return;
    }
    signatureText->setText(Q(SignatureLineText(check)));
    signatureText->setToolTip(Q(SignatureLineTip(check)));
    signatureText->show();
}

void MainWindow::EnableSignatureCommands() {
    const bool idle = updater_ && !updater_->busy && !updating_;
    const bool folderFromCommandLine = !options_.trustedKeys.empty();
    TrustedKeysFolder1->setEnabled(idle && !folderFromCommandLine);
    TrustedKeysFolder1->setToolTip(
        Q(TrustedKeysTip(folderFromCommandLine ? options_.trustedKeys : storedTrustedKeys_, folderFromCommandLine)));
    // A build that cannot verify cannot require; a run the command line requires it for cannot
    // be let off from the menu.
    const bool available = SignaturesAvailable();
    RequireSigned1->setChecked(options_.requireSigned || (available && storedRequireSigned_));
    RequireSigned1->setEnabled(idle && available && !options_.requireSigned);
    RequireSigned1->setToolTip(Q(RequireSignedTip(options_.requireSigned, available)));
}

void MainWindow::ChooseSignatureRules(UpdaterOptions* uo) {
    // The command line's rules hold for this run whatever is stored; a folder it names that cannot
    // be read ends the program, as it does the command line's.
    uo->trustedKeys = options_.trustedKeys;
    uo->requireSigned = options_.requireSigned;
    // Without -rep or -factory no file is ever opened: what is stored for those uses must not
    // stand in the way of an update of the carried image.
    if (!options_.factory && !options_.rep) return;
    // Stored on a build that can verify, where the command is on; this one could not keep it.
    if (storedRequireSigned_ && SignaturesAvailable()) uo->requireSigned = true;
    if (uo->trustedKeys.empty() && !storedTrustedKeys_.empty()) {
        // A stored folder gone (a share not mounted) would leave the window unable to open any
        // file, with no way to choose another: it is left out and the operator told.
        std::vector<PublicKey> keys;
        std::string problem;
        if (ReadTrustedKeys(storedTrustedKeys_, &keys, &problem) < 0)
            storedKeysProblem_ = problem.empty() ? storedTrustedKeys_ + " cannot be read" : problem;
        else
            uo->trustedKeys = storedTrustedKeys_;
    }
}

bool MainWindow::StoreSignatureRules(const std::optional<std::string>& folder, bool requireSigned,
                                     const char* caption) {
    // The command line's rules hold for the run whatever the menu says: its folder stays in force.
    // Without a new folder the one in force stays (a stored one that could not be read at start
    // is left out of force, and stays stored).
    const std::string keys = !options_.trustedKeys.empty() ? options_.trustedKeys : folder ? *folder : keysInForce_;
    const bool required = options_.requireSigned || (requireSigned && SignaturesAvailable());
    // In force at once; a folder whose keys cannot be read changes nothing, stored or in force.
    std::string problem;
    std::string unloaded;
    if (updater_->ChangeSignatureRules(keys, required, &problem, &unloaded) < 0) {
        updater_->TellUser(problem, caption, kTellError);
        EnableSignatureCommands();
        return false;
    }
    keysInForce_ = keys;
    if (folder) storedTrustedKeys_ = *folder;
    storedRequireSigned_ = requireSigned;
    SavePreferences();
    EnableSignatureCommands();
    if (!unloaded.empty()) {
        ShowProductTexts();
        ShowSignature();
    }
    LogMessage(updater_->log.get(), LOG_INFO, updater_->caption.c_str(),
               "Stored and in force: trusted keys folder \"%s\", signed firmware files %s",
               storedTrustedKeys_.c_str(), storedRequireSigned_ ? "required" : "not required");
    // An opened file the new rules refuse was put away: which, and what is loaded instead.
    updater_->TellUser(SignaturePreferenceStoredText(unloaded, updater_->userText2), caption, kTellInformation);
    return true;
}

void MainWindow::LoadPortList() {
    if (setup_.listPorts)
        portList_ = setup_.listPorts(findAllComms_);
    else
        portList_ = SystemPorts(updater_ ? updater_->log.get() : nullptr, findAllComms_);
    if (portList_.size() > kCommPortListCapacity) portList_.resize(kCommPortListCapacity);
    AddNamedPort(&portList_, options_.port);
    std::vector<std::string> names, descriptions;
    for (const CommPortInfo& p : portList_) {
        names.push_back(p.name);
        descriptions.push_back(p.description);
    }
    std::vector<ReaderOnPort> readers;
    if (updater_) {
        // A reader on a port that went away is forgotten: another may come back on it.
        updater_->station().PortsNow(names);
        for (const std::string& name : names) readers.push_back(updater_->station().ReaderOn(name));
    }
    QStringList rows;
    for (const std::string& row : PortRowTexts(descriptions, readers)) rows << ShownLine(row);
    cbCommPort->SetRows(rows, kNoPorts);
    // The chosen port by its name, wherever it is listed now. Its old row may hold another port
    // by now, and Start would update a port other than the one on screen; a port that has gone
    // leaves nothing chosen until the operator picks one.
    ChoosePort(RowOfNamedPort(portList_, portName_));
}

void MainWindow::ChoosePort(int row) {
    const bool startHadFocus = focusWidget() == btnStart;
    if (row >= 0 && row < static_cast<int>(portList_.size())) {
        portIndex_ = row;
        portName_ = portList_[row].name;
        portDescription_ = portList_[row].description;
        cbCommPort->setCurrentIndex(row);
    } else {
        portIndex_ = -1;
        portName_.clear();
        portDescription_.clear();
        // No row, or the one that says no port was found.
        cbCommPort->setCurrentIndex(portList_.empty() ? 0 : -1);
    }
    if (!StartUnderWay()) btnStart->setEnabled(!portName_.empty());
    // A button that goes off hands the focus to the next one, Close, which would then take Enter
    // as its own: the port list is what the operator needs next.
    if (startHadFocus && !btnStart->isEnabled()) cbCommPort->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::DialogOpen() const {
    return cbCommPort->PopupShown() || historyDialog_ || QApplication::activeModalWidget() != nullptr ||
           QApplication::activePopupWidget() != nullptr;
}

void MainWindow::ChooseAwaitedPort() {
    if (!updater_ || awaitedPort_.empty()) return;
    const int row = RowOfNamedPort(portList_, awaitedPort_);
    if (row < 0) return;
    // The operator's pick stands: the awaited port is chosen only where no port is, or where the
    // window chose one by itself.
    if (!portName_.empty() && (operatorPicked_ || PortDevicePath(portName_) == PortDevicePath(awaitedPort_))) return;
    // A run's end looks again; a dialog's is waited for.
    if (StartUnderWay()) return;
    if (DialogOpen()) {
        awaitedPortRetry_->start();
        return;
    }
    // Finished meanwhile (by another run, or elsewhere): nothing to wait for any more.
    if (!updater_->PlanForPort(awaitedPort_).UpdateWaits()) {
        awaitedPort_.clear();
        return;
    }
    ChoosePort(row);
    FollowPlan(PlanCheck::PortShown);
}

bool MainWindow::StartUnderWay() const {
    return updating_ || (updater_ && updater_->busy) || timerStart->isActive() || timerRestore->isActive();
}

void MainWindow::WatchPorts() {
    if (setup_.watchPorts) {
        setup_.watchPorts([this] { PortsMayHaveChanged(); });
        return;
    }
    // A test's made-up computer has none of the real one's ports to follow.
    if (setup_.listPorts) return;
    portWatch_ = std::make_unique<PortWatch>();
    if (portWatch_->Descriptor() >= 0) {
        portNotifier_ = new QSocketNotifier(portWatch_->Descriptor(), QSocketNotifier::Read, this);
        connect(portNotifier_, &QSocketNotifier::activated, this, [this] {
            if (portWatch_->Changed()) PortsMayHaveChanged();
        });
    }
    simulatorFolder_ = SimulatorAnnouncementFolder();
    simulatorState_ = AnnouncementFolderState(simulatorFolder_);
    if (portWatch_->Descriptor() < 0 || !simulatorFolder_.empty()) {
        portPoll_ = new QTimer(this);
        portPoll_->setObjectName("portPoll");
        portPoll_->setInterval(simulatorFolder_.empty() ? kPortWatchPollMs : kAnnouncementLookMs);
        connect(portPoll_, &QTimer::timeout, this, &MainWindow::PollPorts);
        portPoll_->start();
    }
}

void MainWindow::PollPorts() {
    bool changed = portWatch_ && portWatch_->Descriptor() < 0 && portWatch_->Changed();
    if (!simulatorFolder_.empty()) {
        std::string state = AnnouncementFolderState(simulatorFolder_);
        if (state != simulatorState_) {
            simulatorState_ = std::move(state);
            changed = true;
        }
    }
    if (changed) PortsMayHaveChanged();
}

void MainWindow::PortsMayHaveChanged() {
    // Not under an update (its list is off, and its end makes the list again), nor under the
    // operator's open list, whose rows must stay the ports they show until it closes.
    if (!updater_ || StartUnderWay() || cbCommPort->PopupShown() || historyDialog_) {
        portRefreshPending_ = true;
        return;
    }
    portRefreshPending_ = false;
    const std::string chosen = portName_;
    std::vector<std::string> before;
    for (const CommPortInfo& p : portList_) before.push_back(p.name);
    LoadPortList();
    ChooseArrivedPort(before);
    FollowPlan(portName_ != chosen ? PlanCheck::PortShown : PlanCheck::PortsRefreshed);
    ChooseAwaitedPort();
    KeepFocusOnAControl();
}

void MainWindow::ChooseArrivedPort(const std::vector<std::string>& before) {
    // A reader connected while the chosen port has none (it went away, or nothing answered on it
    // the last time) is the one the operator means.
    const bool chosenHasNoReader =
        portName_.empty() || updater_->station().ReaderOn(portName_).known == ReaderKnown::Silent;
    if (!chosenHasNoReader || DialogOpen()) return;
    for (std::size_t row = 0; row < portList_.size(); ++row) {
        if (std::find(before.begin(), before.end(), portList_[row].name) != before.end()) continue;
        ChoosePort(static_cast<int>(row));
        return;
    }
}

void MainWindow::KeepFocusOnAControl() {
    // A control that went away or off takes the keyboard's focus with it: the port list gets it,
    // so the arrows and Enter go somewhere the operator can see.
    if (!isActiveWindow()) return;
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused->isVisible() && focused->isEnabled() && focused->window() == this) return;
    if (btnStart->isEnabled())
        btnStart->setFocus(Qt::OtherFocusReason);
    else
        cbCommPort->setFocus(Qt::OtherFocusReason);
}

void MainWindow::RefreshPortsAfterUpdate() { PortsMayHaveChanged(); }

// ---------------------------------------------------------------------------------------------
// Timers

void MainWindow::timerEraseWarnTimer() {
    timerEraseWarn->stop();
    updater_->ShowDataEraseWarning();
    AfterStartUpWarning();
}

bool MainWindow::WaitingNoticeDue() const {
    // The port shown says it already (Start reads "Finish Update"); while a run is under way its
    // end says what waits.
    if (!updater_ || StartUnderWay() || PlanOnShownPort().UpdateWaits()) return false;
    return updater_->WaitingUpdatePlan().UpdateWaits();
}

void MainWindow::AfterStartUpWarning() {
    if (!storedKeysProblem_.empty()) {
        timerKeysNotice->start();
        return;
    }
    if (WaitingNoticeDue())
        timerWaitingNotice->start();
    else
        tWebCheck->start();
}

void MainWindow::timerWaitingNoticeTimer() {
    timerWaitingNotice->stop();
    if (WaitingNoticeDue()) {
        // Which instrument, and that connecting it and pressing Finish Update finishes its
        // update; the status line keeps the short form.
        const NextRunPlan plan = updater_->WaitingUpdatePlan();
        const PlannedRecord planned = PlannedRecordOf(updater_->workFolder, plan);
        updater_->TellUser(PlanWayOn(plan, updater_->productName, planned.settingsPath), kUpdateWaitsCaption,
                           kTellWarning);
    }
    tWebCheck->start();
}

void MainWindow::timerKeysNoticeTimer() {
    timerKeysNotice->stop();
    const std::string problem = std::move(storedKeysProblem_);
    storedKeysProblem_.clear();
    if (!problem.empty())
        updater_->TellUser(StoredKeysUnreadableText(problem), kTrustedKeysCaption, kTellWarning);
    AfterStartUpWarning();
}

void MainWindow::timerConstructorErrorsTimer() {
    timerConstructorErrors->stop();
    if (!updater_->ReportWorkFolderError() && !updater_->ReportConstructionError()) updater_->ReportTrustError();
    closingForErrors_ = true;
    close();
}

void MainWindow::tWebCheckTimer() {
    tWebCheck->stop();
    StartVersionCheck(true);
}

void MainWindow::StartVersionCheck(bool automatic) {
    if (!updater_) return;
    if (!WebRequestMayStart()) {
        // The operator's own check is not offered then; the start-up check comes afterwards.
        if (automatic) webCheckPending_ = true;
        return;
    }
    LogMessage(updater_->log.get(), LOG_INFO, updater_->caption.c_str(), "Version check (%s) at %s%s",
               automatic ? "at start-up" : "asked for", webHost_.c_str(), web::kHendleVersionDocPath);
    // The loaded firmware's version, under the product of the loaded file (an opened file of
    // another family renames it), as the command line's --check-version names it.
    const int currentVersion = static_cast<int>(updater_->targetVersion);
    const std::string productText = MainWindowCaption(updater_->productName);
    web::VersionCheckResult result;
    const bool answered = RunWebRequest([&](web::HttpClient& client) {
        if (!web::VersionCheckWanted(web::kHendleVersionDocPath, currentVersion)) return;
        result = web::EvaluateVersionReply(client.Get(web::kHendleVersionDocPath), currentVersion);
    });
    if (!answered || timerStart->isActive() || timerRestore->isActive()) {
        // Start (or the window's close) stopped it, or Start was pressed as it came back: the
        // operator asked for something else, and hears nothing of it.
        LogMessage(updater_->log.get(), LOG_INFO, updater_->caption.c_str(),
                   "Version check failed (%d): abandoned by the window (%s)", result.code, result.error.c_str());
        return;
    }
    web::ReportVersionCheck(result, currentVersion, automatic, productText, *webPrompter_);
    if (result.code > 0) {
        LogMessage(updater_->log.get(), LOG_INFO, updater_->caption.c_str(),
                   "Version check: the latest version is %d, this one %u; link %s", result.code,
                   updater_->targetVersion, result.link.c_str());
    } else {
        LogMessage(updater_->log.get(), LOG_ERROR, updater_->caption.c_str(), "Version check failed (%d): %s",
                   result.code, result.error.c_str());
    }
}

bool MainWindow::WebRequestMayStart() const {
    return updater_ && !updating_ && !updater_->busy && !timerStart->isActive() && !timerRestore->isActive() &&
           !webRequest_ && !formRequestUnderWay_;
}

web::HttpOptions MainWindow::WebOptions() const {
    web::HttpOptions options;
    options.baseUrl = webHost_;
    return options;
}

template <typename Request>
bool MainWindow::RunWebRequest(Request&& request) {
    web::HttpClient client(WebOptions());
    // The window goes on handling its events while the request waits: it repaints, and closing
    // it or pressing Start stops the request.
    client.SetTransferHook([](const web::TransferEvent&) { QCoreApplication::processEvents(); });
    webRequest_ = &client;
    webRequestAbandoned_ = false;
    EnableWebCommands();
    request(client);
    webRequest_ = nullptr;
    const bool abandoned = webRequestAbandoned_;
    webRequestAbandoned_ = false;
    EnableWebCommands();
    return !abandoned;
}

void MainWindow::AbandonWebRequest() {
    if (!webRequest_) return;
    webRequestAbandoned_ = true;
    webRequest_->Abort();
}

void MainWindow::EnableWebCommands() {
    const bool requestUnderWay = webRequest_ || formRequestUnderWay_;
    SendFeedback1->setEnabled(!updating_ && !requestUnderWay);
    CheckforUpdates1->setEnabled(!updating_ && !requestUnderWay);
    if (frmWeb) frmWeb->SetSendAllowed(!updating_ && !webRequest_);
}

bool MainWindow::WebRequestHoldsUp(QTimer* timer, const QString& note) {
    if (webRequest_) {
        // Start was pressed while the window asked the web service (this runs inside the wait for
        // its answer): the update is what the operator wants now. The request is abandoned, and
        // the update begins as soon as it has returned, at the timer's next turn.
        AbandonWebRequest();
        timer->start();
        return true;
    }
    if (formRequestUnderWay_) {
        // The feedback form's post is the operator's own message: it is not thrown away, and the
        // update begins once it has been sent.
        if (statusText->isHidden() || statusText->text() != note) Status(note.toStdString());
        timer->start();
        return true;
    }
    return false;
}

int32_t MainWindow::RunOnPort(const std::function<int32_t()>& run) {
    measuring_ = true;
    longestGapMs_ = 0;
    sinceEvents_.start();
    SetEventPump([this] { PumpWindowEvents(); });
    const int32_t result = run();
    SetEventPump(nullptr);
    NoteEventsHandled();
    measuring_ = false;
    // The core says when an update ends; one refused before it began (a working folder that
    // cannot be used) still leaves the controls as Start left them.
    SetIdleControls();
    // The status line says what the run said last: its success, or the way on its result gives
    // (which names Finish Update), or nothing.
    const std::string& wayOn = updater_->LastResult().statusLine;
    statusWords_ = result <= 0 && !resultPort_.empty() && !wayOn.empty() && !statusText->isHidden() &&
                           statusText->text() == ShownLines(wayOn)
                       ? StatusWords::RunWayOn
                       : StatusWords::Run;
    if (!resultPort_.empty()) AwaitUpdateOf(PlanOnShownPort(), resultPort_);
    // Its boxes are closed: whether an update still waits on this port (the one that just failed,
    // or another the finished one left) shows on Start.
    FollowPlan(PlanCheck::RunEnded);
    // A finished update is heard as well as seen: the operator may be looking at the instrument.
    if (result > 0) PlaySound(kTellInformation);
    if (webCheckPending_) {
        webCheckPending_ = false;
        tWebCheck->start();
    }
    RefreshPortsAfterUpdate();
    return result;
}

void MainWindow::timerStartTimer() {
    timerStart->stop();
    // The window may have been closed in the moment between Start and this timer.
    if (!updater_ || !isVisible()) return;
    if (WebRequestHoldsUp(timerStart, QString::fromUtf8(kUpdateAfterFeedbackNote))) return;
    UpdateRequest request;
    request.port = portName_;
    request.portDescription = portDescription_;
    const std::string serial = newSNstr->text().trimmed().toStdString();
    if (replaceSerial_ && ValidReplacementSerial(serial)) request.newSerial = serial;
    request.keepData = dontEraseData_;
    // Finish Update finishes the update that waits for the reader, or nothing: a reader swapped
    // for another since is never updated as new by it.
    request.finishOnly = updater_->ViewOfPort(portName_).offer == PortOffer::FinishUpdate;
    resultPort_ = request.port;
    RunOnPort([&] { return updater_->timerStartTimer(request); });
}

void MainWindow::timerRestoreTimer() {
    timerRestore->stop();
    if (!updater_ || !isVisible()) return;
    if (WebRequestHoldsUp(timerRestore, QString::fromUtf8(kRestoreAfterFeedbackNote))) return;
    // The list stayed as it was while the history was open and since: the port is the one shown.
    if (portName_.empty() || restoreEntryId_ == 0) {
        SetIdleControls();
        return;
    }
    SettingsRestoreRequest request{portName_, portDescription_, /*when*/ "", restoreEntryId_};
    restoreEntryId_ = 0;
    // What the last update said of the next run on its port is not this run's to keep: from now
    // on the update records alone say what waits.
    resultPort_.clear();
    const int32_t result = RunOnPort([&] { return updater_->RestoreArchivedSettings(request); });
    // Its failures were told in their boxes; its success stays on the status line.
    if (result > 0 && !updater_->LastResult().successText.empty()) Status(updater_->LastResult().successText);
}

// ---------------------------------------------------------------------------------------------
// Commands

void MainWindow::cbCommPortDropDown() {
    // Between Start and its update the list stays as Start saw it.
    if (!updater_ || StartUnderWay()) return;
    portRefreshPending_ = false;
    const std::string chosen = portName_;
    LoadPortList();
    FollowPlan(portName_ != chosen ? PlanCheck::PortShown : PlanCheck::PortsRefreshed);
}

void MainWindow::cbCommPortChange(int row) {
    ChoosePort(row);
    operatorPicked_ = !portName_.empty();
    // The operator's pick: the window follows an update that waits there, and no longer the one
    // it waited for on another port.
    if (!portName_.empty() && updater_) {
        if (updater_->PlanForPort(portName_).UpdateWaits())
            awaitedPort_ = portName_;
        else
            awaitedPort_.clear();
    }
    FollowPlan(PlanCheck::PortShown);
}

void MainWindow::HoldForStart() {
    btnStart->setEnabled(false);
    btnClose->setEnabled(false);
    UpdateFirmware1->setEnabled(false);
    UpdateHistory1->setEnabled(false);
    RestoreSettings1->setEnabled(false);
}

QWidget* MainWindow::WindowHoldingStart() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) return modal;
    // Not only the modal ones: the feedback form is not modal, and a desktop that hands the focus
    // back to this window while the form is open would let Enter start an update behind it. The
    // log's window is no dialog of that kind: it is there to be watched while an update runs.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == this || !top->isVisible() || top == logWindow_.data() || !qobject_cast<QDialog*>(top)) continue;
        const Qt::WindowType type = top->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip) continue;
        for (QWidget* owner = top->parentWidget(); owner; owner = owner->parentWidget())
            if (owner == this) return top;
    }
    return nullptr;
}

bool MainWindow::StartHeldByOpenWindow() {
    QWidget* open = WindowHoldingStart();
    if (!open) return false;
    // What holds Start up comes to the front, with the keyboard's focus.
    open->raise();
    open->activateWindow();
    return true;
}

void MainWindow::btnStartClick() {
    if (StartHeldByOpenWindow()) return;
    HoldForStart();
    timerStart->start();
}

void MainWindow::UpdateFirmware1Click() { btnStartClick(); }

void MainWindow::btnCloseClick() { close(); }

void MainWindow::Exit1Click() {
    // Closed from the event loop: the question an unfinished update asks is not answered inside
    // the command's own trigger, which a screen reader's "do the action" waits on.
    QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::reject() {
    if (btnClose->isEnabled()) btnClose->click();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // While an update runs (or Start's timer is about to begin one, which a closed window never
    // does) the close guard alone answers.
    if (updater_ && !closingForErrors_ && !StartUnderWay() && !QuitWithUpdateWaiting()) {
        event->ignore();
        return;
    }
    if (updater_ && !updater_->ConfirmQuit()) {
        event->ignore();
        return;
    }
    SavePreferences();
    // A request to the web service under way ends with the window, without a word about it.
    AbandonWebRequest();
    if (frmWeb) frmWeb->close();
    event->accept();
}

void MainWindow::SavePreferences() {
    if (!started_) return;
    Preferences p;
    p.findAllComms = findAllComms_;
    p.verboseLog = verboseLog_;
    p.commPort = portName_;
    // What the menu chose, not what the command line asked for this run.
    p.trustedKeys = storedTrustedKeys_;
    p.requireSigned = storedRequireSigned_;
    WritePreferences(p);
}

void MainWindow::OpenFirmwareFile1Click() {
    // A new image in the middle of an upload would pull the old one from under the loader.
    if (!updater_ || updater_->busy || !updater_->openFileAllowed) return;
    QFileDialog dialog(this, "Please select a firmware file", QDir::currentPath(), FirmwareFileFilters());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("txt");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    OpenFirmwareFile(dialog.selectedFiles().first());
}

int MainWindow::OpenFirmwareFile(const QString& path) {
    if (!updater_ || updater_->busy) return 0;
    // A file refused (its signature, or no signature where one is required) was told by the core,
    // and the image it had stays, its signature line too.
    const int32_t r = updater_->OpenFirmwareFile(QFile::encodeName(path).toStdString());
    if (r < 0) return r;
    ShowProductTexts();
    ShowSignature();
    PlaySound(kTellInformation);
    btnStart->setEnabled(true);
    UpdateFirmware1->setEnabled(true);
    return r;
}

void MainWindow::DumpFirmwareImage1Click() {
    if (!updater_ || updater_->busy) return;
    QFileDialog dialog(this, "Save Firmware Image");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    updater_->DumpFirmwareImage(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
}

void MainWindow::ForceFindAllCommPorts1Click() { findAllComms_ = ForceFindAllCommPorts1->isChecked(); }

void MainWindow::DontEraseData1Click() { dontEraseData_ = DontEraseData1->isChecked(); }

void MainWindow::PromptforSerialNumber1Click() {
    replaceSerial_ = PromptforSerialNumber1->isChecked();
    newSN->setVisible(replaceSerial_);
    newSNstr->setVisible(replaceSerial_);
    if (replaceSerial_) newSNstr->setFocus();
}

void MainWindow::TrustedKeysFolder1Click() {
    if (!updater_ || updater_->busy || !options_.trustedKeys.empty()) return;
    if (!storedTrustedKeys_.empty()) {
        // A folder is chosen already: another one, or none at all.
        FittedMessageBox box(QMessageBox::Question, QString::fromUtf8(kTrustedKeysCaption),
                             ShownLines(TrustedKeysQuestion(storedTrustedKeys_)),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.button(QMessageBox::Yes)->setText(QString::fromUtf8(kAnotherKeysFolderButton));
        box.button(QMessageBox::No)->setText(QString::fromUtf8(kNoKeysFolderButton));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        PlaySound(kTellConfirmation);
        const int answer = box.exec();
        if (answer == QMessageBox::Cancel) return;
        if (answer == QMessageBox::No) {
            StoreSignatureRules(std::string(), storedRequireSigned_, kTrustedKeysCaption);
            return;
        }
    }
    const QString start = Q(storedTrustedKeys_.empty() ? updater_->workFolder : storedTrustedKeys_);
    const QString chosen =
        setup_.chooseKeysFolder
            ? setup_.chooseKeysFolder(start)
            : QFileDialog::getExistingDirectory(this, QString::fromUtf8(kChooseKeysFolderTitle), start);
    if (chosen.isEmpty()) return;
    // A folder whose keys cannot be read is told here and kept neither in force nor stored: it
    // would refuse every signed file later, far from here.
    StoreSignatureRules(chosen.toStdString(), storedRequireSigned_, kTrustedKeysCaption);
}

void MainWindow::RequireSigned1Click() {
    if (!updater_ || updater_->busy || options_.requireSigned || !SignaturesAvailable()) {
        EnableSignatureCommands();
        return;
    }
    StoreSignatureRules(std::nullopt, RequireSigned1->isChecked(), kRequireSignedCaption);
}

void MainWindow::Help2Click() {
    if (!updater_) return;
    // One help box at a time: F1 again brings it to the front.
    for (HelpDialog* open : findChildren<HelpDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!open->isVisible()) continue;
        open->raise();
        open->activateWindow();
        return;
    }
    const bool dataLoss = InstrumentTypeDataLossWarning(kProductType);
    const std::string text = HelpText(updater_->caption, updater_->productName, dataLoss);
    PlaySound(kTellPlain);
    // Opens on its own, also from inside an update's event handling: it never holds the update up.
    auto* box = new HelpDialog("Help", HelpParagraphs(updater_->caption, updater_->productName, dataLoss), Q(text),
                               this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    // Logged as the core logs every notice it tells.
    LogMessage(updater_->log.get(), LOG_ERROR, "ErrorOK Told User:", "%s", text.c_str());
}

void MainWindow::ShowLog1Click() {
    if (!updater_) return;
    if (!logWindow_) logWindow_ = new LogWindow(Q(updater_->errorsPath), setup_.openFolder, this);
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
}

void MainWindow::About1Click() {
    if (!updater_) return;
    updater_->TellUser(AboutText(updater_->caption, setup_.version),
                       "About " + updater_->productName + " Firmware Updater", kTellInformation);
}

void MainWindow::SendFeedback1Click() {
    if (!WebRequestMayStart()) return;
    if (!frmWeb) {
        FeedbackServices services;
        services.httpOptions = [this] { return WebOptions(); };
        services.sound = [this](int kind) { PlaySound(kind); };
        services.requestUnderWay = [this](bool starting) {
            if (starting && !WebRequestMayStart()) return false;
            formRequestUnderWay_ = starting;
            EnableWebCommands();
            return true;
        };
        services.chooseFile = setup_.chooseFeedbackFile;
        services.log = [this](const std::string& line) {
            if (updater_) LogMessage(updater_->log.get(), LOG_INFO, updater_->caption.c_str(), "%s", line.c_str());
        };
        services.computer.installationPath = QCoreApplication::applicationFilePath().toStdString();
        services.computer.computerInformation = OperatingSystemDescription();
        frmWeb = new FeedbackForm(std::move(services), this);
    }
    frmWeb->SetFeedbackContext(FeedbackContextNow());
    // The form attaches the log's last lines when it sends; the log itself stays as it is.
    LogFile* log = updater_->log.get();
    if (!log || log->FileSize() <= 0)
        LogMessage(log, LOG_INFO, updater_->caption.c_str(), "Launching web feedback with an empty error file.");
    OpenFeedbackForm();
}

web::FeedbackContext MainWindow::FeedbackContextNow() const {
    web::FeedbackContext c;
    c.productText = windowTitle().toStdString();
    c.softwareVersion = userText2->text().toStdString();
    c.defaultRecipient = web::kDefaultFeedbackRecipient;
    c.firstAttachment = updater_->errorsPath;
    c.fileDialogFolder = QCoreApplication::applicationDirPath().toStdString();
    return c;
}

void MainWindow::OpenFeedbackForm() {
    web::HttpReply reply;
    // Abandoned (Start, or the window closing): the operator wanted something else.
    if (!RunWebRequest([&](web::HttpClient& client) { reply = client.Get("/"); })) return;
    if (!reply.ok) {
        LogMessage(updater_->log.get(), LOG_ERROR, updater_->caption.c_str(),
                   "The feedback service at %s cannot be reached: %s", webHost_.c_str(), reply.error.c_str());
        web::ShowNotice(*webPrompter_, web::InternetAccessErrorNotice(reply.error));
        return;
    }
    if (!isVisible()) return;  // the window was closed while the service was asked
    frmWeb->show();
    frmWeb->raise();
    frmWeb->activateWindow();
}

void MainWindow::CheckforUpdates1Click() { StartVersionCheck(false); }

void MainWindow::UpdateHistory1Click() { OpenHistory(false); }

void MainWindow::RestoreSettings1Click() { OpenHistory(true); }

void MainWindow::OpenHistory(bool forRestore) {
    // Not while an update or a restore runs or is about to: its entry is not written yet, and a
    // restore chosen now would have to wait for it.
    if (!updater_ || StartUnderWay()) return;
    if (historyDialog_) {
        historyDialog_->raise();
        historyDialog_->activateWindow();
        return;
    }
    HistoryDialogSetup setup;
    setup.port = portName_;
    setup.restoreAllowed = !portName_.empty();
    setup.forRestore = forRestore;
    auto* dialog = new HistoryDialog(*updater_->history, setup, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    historyDialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        const int64_t entry = result == QDialog::Accepted ? dialog->restoreEntryId() : 0;
        historyDialog_ = nullptr;
        if (entry != 0 && !portName_.empty() && !StartUnderWay()) {
            // Run as Start runs an update: from a timer of its own, once the dialog has gone.
            restoreEntryId_ = entry;
            HoldForStart();
            timerRestore->start();
            return;
        }
        // A change of the ports that came while the history was open shows now.
        if (portRefreshPending_) PortsMayHaveChanged();
    });
    dialog->show();
}

// ---------------------------------------------------------------------------------------------
// The Operator: everything here runs on the window's thread, inside the update the Start timer
// runs there.

std::unique_ptr<QMessageBox> MainWindow::MakeBox(const std::string& text, const std::string& caption, int kind) {
    auto box = std::make_unique<FittedMessageBox>(MessageIcon(kind), ShownLine(caption), ShownLines(text),
                                                  QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

void MainWindow::PlaySound(int kind) {
    if (setup_.sound) {
        setup_.sound(kind);
        return;
    }
    // The toolkit has one system sound for every kind.
    QApplication::beep();
}

void MainWindow::Tell(const std::string& text, const std::string& caption, int kind) {
    PlaySound(kind);
    if (pumpDepth_ > 0) {
        // Asked for from inside an update's event handling (a close attempt, the help): the box
        // must not hold the update up, so it stays open on its own while the update goes on.
        notices_.erase(std::remove_if(notices_.begin(), notices_.end(),
                                      [](const QPointer<QMessageBox>& b) { return b.isNull(); }),
                       notices_.end());
        for (const QPointer<QMessageBox>& b : notices_) {
            if (b->windowTitle() == ShownLine(caption) && b->text() == ShownLines(text)) {
                b->raise();
                b->activateWindow();
                return;
            }
        }
        QMessageBox* box = MakeBox(text, caption, kind).release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        notices_.emplace_back(box);
        box->show();
        return;
    }
    std::unique_ptr<QMessageBox> box = MakeBox(text, caption, kind);
    // A fault in the middle of a run: its log says what led to it, one button away. The box
    // closes with it; the message is in the log too.
    QPushButton* showLog = nullptr;
    if (kind == kTellError && updater_ && updater_->busy) {
        showLog = box->addButton(QString::fromUtf8(kShowLogButton), QMessageBox::ActionRole);
        showLog->setObjectName("btnShowLog");
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    NoteEventsHandled();
    {
        ArrowWhileAsking arrow(cursorBusy_);
        box->exec();
    }
    ResumeEventClock();
    if (showLog && box->clickedButton() == showLog) ShowLog1Click();
}

bool MainWindow::Ask(const std::string& text, const std::string& caption) { return AskBox(text, caption, true); }

bool MainWindow::AskCancelByDefault(const std::string& text, const std::string& caption) {
    return AskBox(text, caption, false);
}

bool MainWindow::AskBox(const std::string& text, const std::string& caption, bool okByDefault) {
    PlaySound(kTellWarning);
    FittedMessageBox box(QMessageBox::Warning, ShownLine(caption), ShownLines(text),
                         QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setDefaultButton(okByDefault ? QMessageBox::Ok : QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    int answer;
    NoteEventsHandled();
    {
        ArrowWhileAsking arrow(cursorBusy_);
        answer = box.exec();
    }
    ResumeEventClock();
    return answer == QMessageBox::Ok;
}

int MainWindow::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) {
    QStringList lines;
    for (const std::string& c : choices) lines << ShownLine(c);
    ChooseDialog dialog(ShownLine(caption), ShownLines(text), lines, this);
    NameControls(&dialog);
    PlaySound(kTellConfirmation);
    int result;
    NoteEventsHandled();
    {
        ArrowWhileAsking arrow(cursorBusy_);
        result = dialog.exec();
    }
    ResumeEventClock();
    return result == QDialog::Accepted ? dialog.chosenRow() : -1;
}

void MainWindow::Status(const std::string& text) {
    // Whatever is said here from now on is the update's, or a note the caller marks as its own.
    statusWords_ = StatusWords::Run;
    if (text.empty()) {
        statusText->hide();
        return;
    }
    Announce(statusText, ShownLines(text));
}

void MainWindow::Progress(int position) { statusBar->setValue(std::clamp(position, 0, 100)); }

void MainWindow::Stage(const std::string& name) {
    // The step's place in the update's one table of steps, and how many it has.
    const std::vector<UpdateStepRow>& steps = UpdateSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (name != steps[i].name) continue;
        statusBar->setFormat(Q(StepOfText(static_cast<int>(i) + 1, static_cast<int>(steps.size()))));
        statusBar->setTextVisible(true);
        return;
    }
}

void MainWindow::PumpEvents() { PumpWindowEvents(); }

void MainWindow::Instruction(const std::string& text) {
    if (lblConnect) lblConnect->setText(ShownLines(text));
}

void MainWindow::Busy(bool busy) {
    if (!busy) {
        SetIdleControls();
        return;
    }
    btnStart->setEnabled(false);
    // An update runs: nothing waits to be finished until it has ended.
    btnStart->setText(kStartCaption);
    btnClose->setEnabled(false);
    UpdateFirmware1->setEnabled(false);
    cbCommPort->setEnabled(false);
    UpdateHistory1->setEnabled(false);
    RestoreSettings1->setEnabled(false);
    // No other image while this one is being loaded, and no dump of one half replaced.
    OpenFirmwareFile1->setEnabled(false);
    dumpShortcut_->setEnabled(false);
    updating_ = true;
    EnableWebCommands();
    EnableSignatureCommands();
    if (!cursorBusy_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorBusy_ = true;
    }
}

void MainWindow::SetIdleControls() {
    // No run, no step.
    statusBar->setTextVisible(false);
    statusBar->setFormat(QString());
    // Start updates the port shown: without one there is nothing to start.
    btnStart->setEnabled(!portName_.empty());
    // Start stays the default button after every update: Enter tries a failed update again, or
    // starts the next one (which asks whatever it must); it never closes the program.
    btnStart->setDefault(true);
    btnClose->setEnabled(true);
    btnClose->setDefault(false);
    UpdateFirmware1->setEnabled(true);
    cbCommPort->setEnabled(true);
    UpdateHistory1->setEnabled(true);
    RestoreSettings1->setEnabled(true);
    OpenFirmwareFile1->setEnabled(updater_ && updater_->openFileAllowed);
    dumpShortcut_->setEnabled(true);
    updating_ = false;
    EnableWebCommands();
    EnableSignatureCommands();
    // The replacement serial number was for this instrument only.
    replaceSerial_ = false;
    PromptforSerialNumber1->setChecked(false);
    newSN->hide();
    newSNstr->hide();
    newSNstr->clear();
    if (cursorBusy_) {
        QApplication::restoreOverrideCursor();
        cursorBusy_ = false;
    }
}

NextRunPlan MainWindow::PlanOnShownPort() const {
    if (!updater_ || portName_.empty()) return {};
    // Only the reader the station knows on the port makes an update wait there: never the port a
    // record was made on alone.
    return updater_->ViewOfPort(portName_).plan;
}

void MainWindow::AwaitUpdateOf(const NextRunPlan& plan, const std::string& runPort) {
    if (!updater_) return;
    if (!plan.UpdateWaits()) {
        // The run's own port has nothing left to wait for; an update that waits on another port
        // is still waited for.
        if (!runPort.empty() && !awaitedPort_.empty() && PortDevicePath(runPort) == PortDevicePath(awaitedPort_))
            awaitedPort_.clear();
        return;
    }
    const PlannedRecord planned = PlannedRecordOf(updater_->workFolder, plan);
    awaitedPort_ = !planned.port.empty() ? planned.port : runPort;
}

std::string MainWindow::WaitingNote(const NextRunPlan& shown) const {
    if (shown.UpdateWaits()) return PlanStatusLine(shown);
    // An update that last ran on this port, while the reader on it now is not known: it may be
    // that update's instrument, and Start lets the run tell.
    const NextRunPlan ranHere = portName_.empty() ? NextRunPlan{} : updater_->ViewOfPort(portName_).ranHere;
    if (ranHere.UpdateWaits()) return RanOnThisPortLine(ranHere);
    // An update that waits for an instrument whose port is not here: which one, and that
    // connecting it and pressing Finish Update finishes it. When its port is listed, choosing
    // that port shows it.
    const NextRunPlan elsewhere = updater_->WaitingUpdatePlan();
    if (!elsewhere.UpdateWaits()) return {};
    const PlannedRecord planned = PlannedRecordOf(updater_->workFolder, elsewhere);
    if (!planned.port.empty() && RowOfNamedPort(portList_, planned.port) >= 0) return {};
    return PlanStatusLine(elsewhere);
}

void MainWindow::FollowPlan(PlanCheck when) {
    // While an update runs, its own end says what it left.
    if (!updater_ || updating_ || updater_->busy) return;
    const NextRunPlan plan = PlanOnShownPort();
    btnStart->setText(updater_->ViewOfPort(portName_).offer == PortOffer::FinishUpdate ? kFinishUpdateCaption
                                                                                     : kStartCaption);
    if (!StartUnderWay()) btnStart->setEnabled(!portName_.empty());
    if (when == PlanCheck::RunEnded) return;

    const bool shown = !statusText->isHidden();
    switch (statusWords_) {
        case StatusWords::Run:
            // A run's words (its success), or its silence, stay while its port is shown: they
            // speak of the reader there, not of one on another port.
            if (when == PlanCheck::PortsRefreshed) return;
            if (shown && !resultPort_.empty() && PortDevicePath(resultPort_) == PortDevicePath(portName_)) return;
            break;
        case StatusWords::RunWayOn:
            // The way on the run ended with is right for the port it ran on.
            if (when == PlanCheck::PortsRefreshed) return;
            break;
        case StatusWords::WindowNote: break;
    }
    // From here on the line is the window's: the note, or nothing.
    const std::string note = WaitingNote(plan);
    if (!note.empty())
        Status(note);
    else if (shown)
        Status("");
    statusWords_ = StatusWords::WindowNote;
}

bool MainWindow::QuitWithUpdateWaiting() {
    if (!updater_) return true;
    NextRunPlan plan = updater_->ViewOfPort(portName_).Waiting();
    if (!plan.UpdateWaits()) plan = updater_->WaitingUpdatePlan();
    if (!plan.UpdateWaits()) return true;
    const PlannedRecord planned = PlannedRecordOf(updater_->workFolder, plan);
    // Cancel is the default: Enter alone keeps the window open.
    return AskBox(QuitUnfinishedQuestion(plan, updater_->productName, planned.settingsPath), kQuitUnfinishedCaption,
                  false);
}

void MainWindow::PumpWindowEvents() {
    // The serial driver's waits call this too; only the window's own thread may touch it.
    if (QThread::currentThread() != thread()) return;
    NoteEventsHandled();
    ++pumpDepth_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --pumpDepth_;
    // Time spent inside a box the events opened is not time the window was stuck.
    ResumeEventClock();
}

void MainWindow::NoteEventsHandled() {
    if (!measuring_) return;
    longestGapMs_ = std::max(longestGapMs_, sinceEvents_.restart());
}

void MainWindow::ResumeEventClock() {
    if (measuring_) sinceEvents_.restart();
}
