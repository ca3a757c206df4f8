// The window and the maker's web service (the stand-in on a loopback port): the version check at
// start-up and from the menu, and the feedback form from opening to a post the service keeps.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QtTest>
#include <fstream>
#include <memory>

#include "app/Updater.h"
#include "gui/FeedbackForm.h"
#include "gui/MainWindow.h"
#include "gui/Preferences.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebStub.h"
#include "web/WebHost.h"

namespace {

// Drives a MainWindow against a WebStub HTTP service on a loopback port, or against a loopback
// port with nothing listening, and checks the version check and the feedback form. Results are
// read from the message boxes a BoxAnswerer records and from what the service stored. Rig builds
// each window with its sound, link opening and file chooser replaced by recorders, and LogHas
// polls the window's log to learn when a check has ended. FormOnService bundles the service, the
// window and the open form for the form tests. kDocument is the path the version check fetches;
// tests store the reply under it with PutDocument before a check runs.
constexpr const char* kDocument = "/versionfinder/Hendle-C-Firmware.txt";


// Returns the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the failed stream makes the iterator range empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The braced second argument is a default-constructed end-of-stream iterator, so the copy runs
    // to end of file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A window whose web service is the stand-in (or a dead port), whose links are written down
// instead of opened, and whose feedback file is the test's choice.
class Rig {
public:
    // Every URL the window asked the desktop to open, in order; the link handler records it
    // instead of opening it.
    std::vector<std::string> opened;
    std::vector<int> sounds;  // the kind of every system sound the window played, in order
    // The path the file chooser hands back; it stays an empty QString until a test sets it.
    QString fileToSend;

    // Every window made by one Rig shares its work folder and its recording vectors, so a second
    // window's links and sounds add to the first one's.
    std::unique_ptr<MainWindow> Make(const std::string& webHost, const QStringList& extra = {}) {
        WindowSetup setup;
        setup.arguments << "--work-folder" << QString::fromStdString(work_.path()) << "--web-host"
                        << QString::fromStdString(webHost) << extra;
        // The window sees exactly one serial port, whatever the argument of the port lister.
        setup.listPorts = [](bool) { return std::vector<CommPortInfo>{FakePort("/dev/ttyUSB0", "USB serial")}; };
        setup.version = "1.15.0.110";
        setup.sound = [this](int kind) { sounds.push_back(kind); };
        // Always reports success, so the window acts as if the browser opened.
        setup.openLink = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        // The chooser's argument is ignored; each click on the form's file button picks up
        // whatever fileToSend holds at that moment.
        setup.chooseFeedbackFile = [this](const QString&) { return fileToSend; };
        return std::make_unique<MainWindow>(setup);
    }
    std::string Work() const { return work_.path(); }
    // The ofstream temporary is destroyed at the end of its statement, which flushes and closes
    // the file before the path is returned, so the window can read it straight away.
    std::string MakeFile(const std::string& name, const std::string& bytes) const {
        const std::string path = work_.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    // The folder passed to every window as --work-folder, which also holds the files MakeFile
    // writes.
    TempDir work_;
};

// A loopback URL on the port UnusedLoopbackPort returns, used where the web service must not
// answer.
std::string DeadHost() { return "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()); }

// The window's log says when a version check has ended.
bool LogHas(MainWindow& w, const char* text) {
    // Reads the whole log again on each call, so it can be polled by QTRY macros until a line
    // appears.
    return ReadFile(w.updater()->errorsPath).find(text) != std::string::npos;
}

// Opens the feedback form from the menu and waits for it.
FeedbackForm* OpenForm(MainWindow& w) {
    w.findChild<QAction*>("SendFeedback1")->trigger();
    // Polls for up to 10000 ms while processing events; on timeout it returns nullptr, which
    // callers turn into a failed verification.
    if (!QTest::qWaitFor([&] { return w.feedbackForm() && w.feedbackForm()->isVisible(); }, 10000)) return nullptr;
    return w.feedbackForm();
}

// The stand-in service, a window on it, someone to answer its boxes, and the feedback form the
// window opened from its menu.
struct FormOnService {
    // Members are destroyed in reverse order, so the window goes before the answerer, the Rig
    // whose vectors its callbacks capture, and the service it talks to.
    WebStub stub;
    Rig rig;
    BoxAnswerer answerer;
    std::unique_ptr<MainWindow> w;
    FeedbackForm* form = nullptr;

    bool Open() {
        // An empty URL means the service did not start; no window is made in that case.
        if (stub.Url().empty()) return false;
        w = rig.Make(stub.Url());
        w->show();
        form = OpenForm(*w);
        return form != nullptr;
    }
    // The pointer from c_str stays valid only while stub lives; it is used at once in QVERIFY2.
    const char* Why() const { return stub.Url().empty() ? stub.Error().c_str() : "the feedback form did not open"; }
};

// The boxes the web features showed: the data-erase warning every start-up of this product
// shows first is not theirs.
QStringList WebBoxTitles(const BoxAnswerer& answerer) {
    // Titles are kept in the order the boxes were shown, so tests can compare the whole sequence.
    QStringList titles = answerer.Titles();
    // removeAll drops every copy of that title, not only the first.
    titles.removeAll("Data Erase Warning");
    return titles;
}

// The most recent box; callers check the titles first so the list is not empty.
const BoxAnswerer::Box& LastBox(const BoxAnswerer& answerer) { return answerer.boxes.back(); }

std::string FieldValue(const Submission& s, const std::string& name) {
    // The first field with the name wins.
    for (const StoredField& f : s.fields)
        if (f.name == name) return f.value;
    // A marker that no field value the tests expect can equal, so an absent field fails the
    // comparison rather than matching an empty value.
    return "(missing)";
}

}  // namespace

class WebTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

    // Clears the settings group the feedback form keeps its contact in; sync writes the empty
    // group out before the next window reads it.
    static void ClearRememberedContact() {
        QSettings s(kPreferencesOrganisation, kFeedbackFormSettings);
        s.clear();
        s.sync();
    }

private slots:
    // QtTest runs init before every test function, so no test sees the preferences or the contact
    // an earlier one stored.
    void init() {
        TestHome::ClearPreferences();
        ClearRememberedContact();
    }

    // The silent check shortly after start-up: only news is told; Yes hands the link to the
    // desktop, No opens nothing.
    void theStartUpCheck_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");  // empty: nothing shown
        QTest::newRow("newer download, yes") << "1.60 http://127.0.0.1/Hendle-1.60.exe" << true
                                             << "available for download";
        QTest::newRow("newer page, no") << "160 http://127.0.0.1/hendle/news.html" << false
                                        << "available at http://127.0.0.1/hendle/news.html";
        QTest::newRow("same version") << "1.58 http://127.0.0.1/Hendle-1.58.exe" << true << "";
        QTest::newRow("older version") << "1.50 http://127.0.0.1/Hendle-1.50.exe" << true << "";
        QTest::newRow("no link") << "1.60 ftp://127.0.0.1/Hendle.exe" << true << "";
    }
    void theStartUpCheck() {
        QFETCH(QString, document);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        WebStub stub;
        QVERIFY2(!stub.Url().empty(), stub.Error().c_str());
        stub.PutDocument(kDocument, document.toStdString());
        Rig rig;
        BoxAnswerer answerer;
        // The answer given to the question box, which decides whether the link is opened.
        answerer.answers = {yes};
        auto w = rig.Make(stub.Url());
        w->show();
        // Waits for either log line, so both a reached and a failed service end the wait.
        QTRY_VERIFY_WITH_TIMEOUT(LogHas(*w, "Version check: the latest") || LogHas(*w, "Version check failed"),
                                 10000);
        // The log line may come before the request has fully ended; waiting here ensures any box
        // has been shown before the checks below.
        QTRY_VERIFY(!w->webRequestUnderWay());
        if (question.isEmpty()) {
            QCOMPARE(WebBoxTitles(answerer), QStringList{});
            QVERIFY(rig.opened.empty());
            return;
        }
        QCOMPARE(WebBoxTitles(answerer), QStringList{"New Version Available"});
        QVERIFY(LastBox(answerer).text.contains(question));
        // The link is everything from the first "http" on; for the first row that is the text
        // after the version and the space.
        const std::string link = document.mid(document.indexOf("http")).toStdString();
        QCOMPARE(rig.opened, yes ? std::vector<std::string>{link} : std::vector<std::string>{});
    }

    // From the menu every outcome is told, a failure too; at start-up a dead service is silent.
    void theMenuCheckTellsEveryOutcome() {
        Rig rig;
        BoxAnswerer answerer;
        auto w = rig.Make(DeadHost());
        w->show();
        // At start-up the dead port only makes a log entry; no box is shown.
        QTRY_VERIFY_WITH_TIMEOUT(LogHas(*w, "Version check failed"), 10000);
        QCOMPARE(WebBoxTitles(answerer), QStringList{});

        w->findChild<QAction*>("CheckforUpdates1")->trigger();
        QTRY_COMPARE(WebBoxTitles(answerer), QStringList{"Version Check Error"});
        // The first line names the failed service and the error detail follows a blank line.
        QVERIFY(LastBox(answerer).text.startsWith("Error connecting to Velmora's version check service.\n"));
        QVERIFY(LastBox(answerer).text.contains("\n\nError: "));
        // The web messages sound like the window's own: an error's sound for the error.
        QCOMPARE(rig.sounds.back(), int(kTellError));

        WebStub stub;
        QVERIFY2(!stub.Url().empty(), stub.Error().c_str());
        stub.PutDocument(kDocument, "158 http://127.0.0.1/Hendle-1.58.exe");
        // The second window uses the same Rig and BoxAnswerer, so the titles below still include
        // the first window's error box.
        auto again = rig.Make(stub.Url());
        again->show();
        // Waiting for the start-up check to finish keeps its reply from overlapping the menu
        // check.
        QTRY_VERIFY_WITH_TIMEOUT(LogHas(*again, "Version check: the latest"), 10000);
        again->findChild<QAction*>("CheckforUpdates1")->trigger();
        QTRY_COMPARE(WebBoxTitles(answerer), (QStringList{"Version Check Error", "Version Finder"}));
        QCOMPARE(LastBox(answerer).text, QString("You are using the latest version of Hendle Firmware Updater."));
        QCOMPARE(rig.sounds.back(), int(kTellInformation));
    }

    // In repair use a firmware file of another family renames the product: the check then names
    // that product and compares with that file's version, as the command line's --check-version
    // does.
    void theCheckNamesTheProductOfAnOpenedFile() {
        WebStub stub;
        QVERIFY2(!stub.Url().empty(), stub.Error().c_str());
        stub.PutDocument(kDocument, "1.58 http://127.0.0.1/Hendle-1.58.exe");
        Rig rig;
        BoxAnswerer answerer;
        auto w = rig.Make(stub.Url(), {"-rep"});
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(LogHas(*w, "Version check: the latest"), 10000);
        QTRY_VERIFY(!w->webRequestUnderWay());
        // A small firmware file in the work folder whose name and contents lead OpenFirmwareFile
        // to rename the product.
        const std::string file = rig.MakeFile("PMF 3.10.txt", "@F000\n31 40 00 0A B2 40 80 5A 20 01\n@FFFE\n00 F0\nq\n");
        QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(file)), 1);
        QCOMPARE(w->updater()->productName, std::string("Pelmar Nova"));

        // The service replies with the new document from the next request on.
        stub.PutDocument(kDocument, "3.10 http://127.0.0.1/PMF-3.10.exe");
        w->findChild<QAction*>("CheckforUpdates1")->trigger();
        QTRY_COMPARE(WebBoxTitles(answerer), QStringList{"Version Finder"});
        QCOMPARE(LastBox(answerer).text, QString("You are using the latest version of Pelmar Nova Firmware Updater."));

        stub.PutDocument(kDocument, "3.20 http://127.0.0.1/PMF-3.20.exe");
        // No is given to the question box, so the download link must not reach the desktop.
        answerer.answers = {false};
        w->findChild<QAction*>("CheckforUpdates1")->trigger();
        QTRY_COMPARE(WebBoxTitles(answerer), (QStringList{"Version Finder", "New Version Available"}));
        QCOMPARE(LastBox(answerer).text, QString("There is newer version of Pelmar Nova Firmware Updater available for "
                                                 "download.\n\nWould you like to download this new version with your "
                                                 "web browser now?"));
        QVERIFY(rig.opened.empty());
    }

    void aServiceThatCannotBeReachedKeepsTheFormShut() {
        Rig rig;
        BoxAnswerer answerer;
        auto w = rig.Make(DeadHost());
        w->show();
        w->findChild<QAction*>("SendFeedback1")->trigger();
        // QTRY_VERIFY waits up to its default timeout of five seconds for the box.
        QTRY_VERIFY(answerer.Seen("Internet Access Error"));
        QVERIFY(answerer.Find("Internet Access Error")
                    ->text.startsWith("Error connecting to Velmora's customer feedback internet service.\n\n"));
        // Either no form was ever made or it stayed hidden.
        QVERIFY(!w->feedbackForm() || !w->feedbackForm()->isVisible());
    }

    // The checks before a send, in their order, each with the field that gets the focus; nothing
    // reaches the service.
    void theFormsChecks_data() {
        // Each row sets four line edits from this list in the order shown and a respond-via index,
        // then names the box caption, a text it must contain and the widget that must end with the
        // focus.
        QTest::addColumn<QStringList>("fields");  // name, email, telephone, representative
        QTest::addColumn<int>("respondVia");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no name") << QStringList{"", "a@b.example", "", ""} << 1 << "Missing Information"
                                 << "Please enter your name in the name field" << "edName";
        QTest::newRow("no way to answer") << QStringList{"Ann Lee", "", "", ""} << 1 << "Missing Information"
                                          << "Please enter your phone number or email address" << "edTelephone";
        QTest::newRow("representative without @")
            << QStringList{"Ann Lee", "", "", "rep.velmora.example"} << 0 << "Bad Email Address"
            << "The email address you entered for your Velmora\nRepresentative isn't complete." << "edEmailTo";
        QTest::newRow("e-mail with a trailing blank")
            << QStringList{"Ann Lee", "ann@lee.example ", "", ""} << 1 << "Bad Email Address"
            << "Please remove any space characters in the email address." << "edEmail";
    }
    void theFormsChecks() {
        QFETCH(QStringList, fields);
        QFETCH(int, respondVia);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, focus);
        FormOnService on;
        QVERIFY2(on.Open(), on.Why());
        // The bindings are references into on, so the later assignment to form also updates
        // on.form.
        auto& [stub, rig, answerer, w, form] = on;
        Child<QLineEdit>(*form, "edName")->setText(fields[0]);
        Child<QLineEdit>(*form, "edEmail")->setText(fields[1]);
        Child<QLineEdit>(*form, "edTelephone")->setText(fields[2]);
        Child<QLineEdit>(*form, "edEmailTo")->setText(fields[3]);
        Child<QComboBox>(*form, "cbRespondVia")->setCurrentIndex(respondVia);
        Child<QPushButton>(*form, "btnSend")->click();
        QTRY_VERIFY(answerer.Seen(caption));
        QVERIFY2(answerer.Find(caption)->text.contains(text), qPrintable(answerer.Find(caption)->text));
        // The failed check must also move the focus to the field at fault.
        QCOMPARE(form->focusWidget(), Child<QWidget>(*form, qPrintable(focus)));
        QVERIFY(form->isVisible());
        // No submission reached the service, so the check stopped the send before any post.
        QVERIFY(stub.Submissions().empty());
    }

    void theDescriptionsLabelFollowsTheType() {
        FormOnService on;
        QVERIFY2(on.Open(), on.Why());
        auto& [stub, rig, answerer, w, form] = on;
        auto* type = Child<QComboBox>(*form, "cbFeedbackType");
        auto* label = Child<QLabel>(*form, "lblDescription");
        // A freshly opened form starts at the first feedback type.
        QCOMPARE(type->currentIndex(), 0);
        QCOMPARE(label->text(), QString("Please describe the feedback below"));
        type->setCurrentIndex(2);
        QCOMPARE(label->text(), QString("Please describe the bug or issue below"));
        QCOMPARE(form->feedbackKind(), std::string("Bug Report"));
        type->setCurrentIndex(3);
        QCOMPARE(form->feedbackKind(), std::string("Other Feedback"));
        // Opened again, the form starts over with general feedback and an answer by e-mail.
        form->close();
        // type is the combo box found before the close, so the check below holds only if the
        // reopened form is the same widget.
        form = OpenForm(*w);
        QCOMPARE(type->currentIndex(), 0);
        QCOMPARE(Child<QComboBox>(*form, "cbRespondVia")->currentText(), QString("Email"));
    }

    void aFileOverEightMegabytesIsRefused() {
        FormOnService on;
        QVERIFY2(on.Open(), on.Why());
        auto& [stub, rig, answerer, w, form] = on;
        // 8388609 is 8 × 1048576 + 1, one byte over eight megabytes, which the form still reports
        // as 8.0 MB.
        rig.fileToSend = QString::fromStdString(rig.MakeFile("too-big.bin", std::string(8388609, 'x')));
        Child<QToolButton>(*form, "btnSendFile")->click();
        QTRY_VERIFY(answerer.Seen("File Size Error"));
        QVERIFY(answerer.Find("File Size Error")->text.contains("(this file is 8.0 MB)"));
        // A refused file leaves the file field empty.
        QVERIFY(Child<QLineEdit>(*form, "edSendFile")->text().isEmpty());
        // Exactly 8388608 bytes is accepted, and the field shows the file name without its folder.
        rig.fileToSend = QString::fromStdString(rig.MakeFile("just-fits.bin", std::string(8388608, 'y')));
        Child<QToolButton>(*form, "btnSendFile")->click();
        QCOMPARE(Child<QLineEdit>(*form, "edSendFile")->text(), QString("just-fits.bin"));
    }

    // Closing the form while its post waits for the service stops the post: nothing is kept,
    // nothing more is said, and the contact details are kept all the same.
    void closingTheFormStopsThePost() {
        FormOnService on;
        QVERIFY2(on.Open(), on.Why());
        auto& [stub, rig, answerer, w, form] = on;
        // 6 << 20 is 6291456 bytes, under the 8388608-byte limit, so the file is accepted.
        rig.fileToSend = QString::fromStdString(rig.MakeFile("large.bin", std::string(6 << 20, 'z')));
        Child<QToolButton>(*form, "btnSendFile")->click();
        Child<QLineEdit>(*form, "edName")->setText("Ann Lee");
        Child<QComboBox>(*form, "cbRespondVia")->setCurrentIndex(0);
        // The close comes from the events the post lets run while it waits.
        QTimer::singleShot(0, form, &QWidget::close);
        Child<QPushButton>(*form, "btnSend")->click();
        QVERIFY(!form->isVisible());
        QVERIFY(!form->transferring());
        QCOMPARE(form->lastError(), std::string("The transfer was stopped."));
        // Gives any late reply or box 300 ms to appear, so the empty checks below mean nothing
        // came.
        QTest::qWait(300);
        QCOMPARE(WebBoxTitles(answerer), QStringList{});
        QVERIFY(stub.Submissions().empty());
        // The stopped post is still written to the window's log.
        QVERIFY(LogHas(*w, "could not be sent: The transfer was stopped."));
        QSettings remembered(kPreferencesOrganisation, kFeedbackFormSettings);
        QCOMPARE(remembered.value("Name").toString(), QString("Ann Lee"));
    }

    // A whole feedback: the service keeps the fields in their order, the log and the chosen file
    // byte for byte; the form thanks, closes, and remembers the contact for next time.
    void aFeedbackReachesTheServiceAndTheContactIsRemembered() {
        FormOnService on;
        QVERIFY2(on.Open(), on.Why());
        auto& [stub, rig, answerer, w, form] = on;
        std::string binary;
        // 300000 bytes that step by 7 modulo 256, so every byte value, zero included, occurs and
        // the file is binary rather than text.
        for (int i = 0; i < 300000; ++i) binary += static_cast<char>((i * 7) & 0xFF);
        rig.fileToSend = QString::fromStdString(rig.MakeFile("reader.dat", binary));
        Child<QToolButton>(*form, "btnSendFile")->click();
        Child<QLineEdit>(*form, "edName")->setText("Ann Lee");
        Child<QLineEdit>(*form, "edCompany")->setText("Lee Surveys");
        Child<QLineEdit>(*form, "edTelephone")->setText("+44 20 7946 0000");
        Child<QComboBox>(*form, "cbFeedbackType")->setCurrentIndex(2);
        Child<QComboBox>(*form, "cbRespondVia")->setCurrentIndex(2);
        Child<QPlainTextEdit>(*form, "reDescription")->setPlainText("The reader\nstops at 50 %.");
        Child<QPushButton>(*form, "btnSend")->click();
        // The longer timeout covers a post that carries the log and a 300000-byte file.
        QTRY_VERIFY_WITH_TIMEOUT(answerer.Seen("Feedback Successfully Sent"), 20000);
        QCOMPARE(answerer.Find("Feedback Successfully Sent")->text, QString("Thank you for submitting your Bug Report."));
        QTRY_VERIFY(!form->isVisible());

        const std::vector<Submission> posts = stub.Submissions();
        // Exactly one post was stored.
        QCOMPARE(posts.size(), 1u);
        const Submission& s = posts[0];
        std::vector<std::string> names;
        for (const StoredField& f : s.fields) names.push_back(f.name);
        // PHP's form parser turns the blanks of a field's name into "_".
        const std::vector<std::string> order{"EmailTo",           "EmailSubject",       "Name",
                                             "Company_Name",      "Email",              "Telephone",
                                             "Respond_Via",       "Registered_Name",    "Registered_Company",
                                             "Software_Version",  "Installation_Path",  "Computer_Information",
                                             "Feedback"};
        QCOMPARE(names, order);
        QCOMPARE(FieldValue(s, "EmailTo"), std::string(web::kDefaultFeedbackRecipient));
        QCOMPARE(FieldValue(s, "EmailSubject"), std::string("Hendle Firmware Updater Bug Report"));
        QCOMPARE(FieldValue(s, "Respond_Via"), std::string("Telephone (morning is best)"));
        QCOMPARE(FieldValue(s, "Feedback"), std::string("The reader\nstops at 50 %."));
        // rfind with position 0 can only match at the start, so this checks the field begins with
        // the text.
        QVERIFY(FieldValue(s, "Software_Version").rfind("Hendle Firmware Updater version ", 0) == 0);
        // The log is sent first and the chosen file second.
        QCOMPARE(s.files.size(), 2u);
        // The log may have grown after it was sent, so only its first bytes, as many as the
        // service kept, are compared.
        QCOMPARE(s.files[0].data, ReadFile(w->updater()->errorsPath).substr(0, s.files[0].data.size()));
        QCOMPARE(s.files[1].fileName, std::string("reader.dat"));
        QVERIFY(s.files[1].data == binary);

        QSettings remembered(kPreferencesOrganisation, kFeedbackFormSettings);
        QCOMPARE(remembered.value("Name").toString(), QString("Ann Lee"));
        QCOMPARE(remembered.value("Company").toString(), QString("Lee Surveys"));
        QCOMPARE(remembered.value("Phone").toString(), QString("+44 20 7946 0000"));
        // The reopened form shows the remembered contact, while the chosen file and the
        // description start empty.
        form = OpenForm(*w);
        QCOMPARE(Child<QLineEdit>(*form, "edName")->text(), QString("Ann Lee"));
        QCOMPARE(Child<QLineEdit>(*form, "edTelephone")->text(), QString("+44 20 7946 0000"));
        QVERIFY(Child<QLineEdit>(*form, "edSendFile")->text().isEmpty());
        QVERIFY(Child<QPlainTextEdit>(*form, "reDescription")->toPlainText().isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(WebTest)
#include "WebTest.moc"
