// Signed firmware files in the window: the line under the image's name says whose signature an
// opened file carries, or that it carries none; with signed files required an unsigned one is
// refused and the image loaded before stays; the two preferences of the Settings menu are stored
// and hold from the next start; the command line's --trusted-keys and --require-signed win over
// them for a run. Keys are made here, by the test, for the test.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QtTest>
#include <memory>
#include <string>

#include "app/Updater.h"
#include "bsl/FileSignature.h"
#include "gui/MainWindow.h"
#include "gui/Preferences.h"
#include "gui/StartOptions.h"
#include "gui/WindowTexts.h"
#include "platform/Signing.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// A Pelmar Nova image, as a file of that family's name gives it.
constexpr const char* kFirmwareText = "@F000\n31 40 00 0A B2 40 80 5A 20 01\n@FFFE\n00 F0\nq\n";

// A key pair made for one test; its public half in folder as NAME.pub.
struct TestKey {
    PublicKey pub;
    SecretKey secret;
};

TestKey MakeKey(const std::string& name, const std::string& folder) {
    TestKey k;
    k.pub.name = k.secret.name = name;
    if (!GenerateEd25519Key(&k.pub.key, &k.secret.seed)) qFatal("no key pair");
    WriteWholeFile(folder + "/" + name + kPublicKeySuffix, PublicKeyFileText(k.pub));
    return k;
}

// Writes path with the image, and its signature beside it when a key is given.
void WriteFirmware(const std::string& path, const TestKey* key) {
    WriteWholeFile(path, kFirmwareText);
    if (!key) return;
    SignatureFile sig;
    sig.keyName = key->pub.name;
    sig.keyId = KeyId(key->pub);
    sig.facts = FactsOfFile(kFirmwareText, path);
    if (!SignEd25519(key->secret.seed, SignedMessage(sig.facts), &sig.signature)) qFatal("not signed");
    WriteWholeFile(path + kSignatureSuffix, SignatureFileText(sig));
}

class Rig {
public:
    // What the folder dialog answers next (empty: Cancel).
    QString chosenFolder;

    std::unique_ptr<MainWindow> Make(const QStringList& arguments) {
        WindowSetup setup;
        setup.arguments = arguments;
        setup.arguments << "--work-folder" << QString::fromStdString(work_.path()) << NoWebService();
        setup.listPorts = [](bool) { return std::vector<CommPortInfo>{FakePort("/dev/ttyUSB0", "Cable")}; };
        setup.watchPorts = [](std::function<void()>) {};
        setup.sound = [](int) {};
        setup.chooseKeysFolder = [this](const QString&) { return chosenFolder; };
        return std::make_unique<MainWindow>(setup);
    }
    std::string File(const std::string& name) const { return work_.file(name); }

private:
    TempDir work_;
};

QLabel* SignatureLine(MainWindow& w) { return Child<QLabel>(w, "signatureText"); }
QString ImageName(MainWindow& w) { return Child<QLabel>(w, "userText2")->text(); }
QAction* Command(MainWindow& w, const char* name) { return Child<QAction>(w, name); }

}  // namespace

class SignatureTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() {
        TestHome::ClearPreferences();
        if (!SignaturesAvailable()) QSKIP("this build cannot verify signatures");
    }

    void theCommandLine() {
        StartOptions o = ParseStartArguments({"--trusted-keys", "/srv/keys", "--require-signed"});
        QCOMPARE(o.trustedKeys, std::string("/srv/keys"));
        QVERIFY(o.requireSigned);
        o = ParseStartArguments({"--trusted-keys=/srv/other", "--REQUIRE-SIGNED", "-require-signed"});
        QCOMPARE(o.trustedKeys, std::string("/srv/other"));
        QVERIFY(!o.requireSigned);
    }

    // The commands are there where files are opened, and the command line's rules hold for the
    // run: the menu cannot undo them.
    void theCommandsFollowTheCommandLine() {
        TempDir keys;
        Rig rig;
        auto plain = rig.Make({});
        QVERIFY(ShowAndSettle(*plain));
        QVERIFY(!Command(*plain, "TrustedKeysFolder1")->isVisible());
        QVERIFY(!Command(*plain, "RequireSigned1")->isVisible());
        plain->close();

        auto w = rig.Make({"-rep", "--trusted-keys", QString::fromStdString(keys.path()), "--require-signed"});
        QVERIFY(ShowAndSettle(*w));
        QAction* folder = Command(*w, "TrustedKeysFolder1");
        QAction* require = Command(*w, "RequireSigned1");
        QVERIFY(folder->isVisible() && require->isVisible());
        QCOMPARE(folder->text(), QString("&Trusted Keys Folder..."));
        QCOMPARE(require->text(), QString("Require &Signed Firmware Files"));
        QVERIFY(!folder->isEnabled());
        QVERIFY(folder->toolTip().contains(QString::fromStdString(keys.path())));
        QVERIFY(require->isChecked() && !require->isEnabled());
        QVERIFY(require->toolTip().contains("--require-signed"));
        QVERIFY(w->updater()->RequiresSigned());
        QCOMPARE(w->updater()->TrustedKeys().size(), std::size_t(1));  // the maker's: the folder is empty
        // Nothing of the command line is stored.
        w->close();
        QVERIFY(!Stored("TrustedKeys").isValid());
        QCOMPARE(Stored("RequireSigned").toInt(), 0);
    }

    void aSignedFileNamesItsSignerAndAnUnsignedOneSaysSo() {
        TempDir keys;
        Rig rig;
        const TestKey bench = MakeKey("bench-3", keys.path());
        auto w = rig.Make({"-rep", "--trusted-keys", QString::fromStdString(keys.path())});
        QVERIFY(ShowAndSettle(*w));
        // The carried image adds nothing under its name.
        QCOMPARE(ImageName(*w), QString("HDC 1.58 C"));
        QVERIFY(!SignatureLine(*w)->isVisible());

        const std::string signedFile = rig.File("PMF 3.10.txt");
        WriteFirmware(signedFile, &bench);
        QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(signedFile)), 1);
        QCOMPARE(ImageName(*w), QString("PMF 3.10"));
        QVERIFY(SignatureLine(*w)->isVisible());
        const QString id = QString::fromStdString(KeyId(bench.pub));
        QCOMPARE(SignatureLine(*w)->text(), "Signed by bench-3 (key " + id + ")");
        QVERIFY(SignatureLine(*w)->toolTip().contains(
            QString::fromStdString(FactsOfFile(kFirmwareText, signedFile).sha256)));

        const std::string unsignedFile = rig.File("PMF 3.11.txt");
        WriteFirmware(unsignedFile, nullptr);
        QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(unsignedFile)), 1);
        QCOMPARE(ImageName(*w), QString("PMF 3.11"));
        QCOMPARE(SignatureLine(*w)->text(), QString("Unsigned file"));
    }

    // A long key name is shortened on the line, whole in its tooltip, and the line keeps to its
    // place in the fixed window, above the instruction.
    void aLongSignerFitsItsLine() {
        TempDir keys;
        Rig rig;
        const std::string name = "factory-line-3.station-12.bench-key-2026";
        const TestKey key = MakeKey(name, keys.path());
        auto w = rig.Make({"-rep", "--trusted-keys", QString::fromStdString(keys.path())});
        QVERIFY(ShowAndSettle(*w));
        const std::string file = rig.File("PMF 3.30.txt");
        WriteFirmware(file, &key);
        QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(file)), 1);
        QLabel* line = SignatureLine(*w);
        QVERIFY(line->text().startsWith("Signed by factory-line-3.statio... (key "));
        QVERIFY(line->toolTip().contains(QString::fromStdString(name)));
        QApplication::processEvents();
        QLabel* connect = Child<QLabel>(*w, "lblConnect");
        const QRect shown(line->mapTo(w.get(), QPoint(0, 0)), line->size());
        QVERIFY2(shown.bottom() < connect->mapTo(w.get(), QPoint(0, 0)).y(), "the line runs into the instruction");
        QVERIFY(shown.right() < w->width());
        QVERIFY(line->heightForWidth(line->width()) <= line->height());
        SaveShot(*w, "signed-long-key.png");
    }

    // Stored "Require Signed": an unsigned file is refused with the core's box, and the window
    // keeps the image it had and says nothing new of it.
    void withSignedFilesRequiredAnUnsignedFileIsRefused() {
        TempDir keys;
        Rig rig;
        const TestKey bench = MakeKey("bench", keys.path());
        Store("RequireSigned", 1);
        Store("TrustedKeys", QString::fromStdString(keys.path()));
        auto w = rig.Make({"-factory"});
        QVERIFY(ShowAndSettle(*w));
        QVERIFY(Command(*w, "RequireSigned1")->isChecked());
        QVERIFY(Command(*w, "RequireSigned1")->isEnabled());
        QVERIFY(w->updater()->RequiresSigned());

        BoxAnswerer answerer;
        const std::string unsignedFile = rig.File("PMF 3.10.txt");
        WriteFirmware(unsignedFile, nullptr);
        QVERIFY(w->OpenFirmwareFile(QString::fromStdString(unsignedFile)) < 0);
        QCOMPARE(answerer.Titles(), QStringList{"File Error"});
        QVERIFY(answerer.boxes[0].text.contains("PMF 3.10"));
        QCOMPARE(ImageName(*w), QString("HDC 1.58 C"));
        QVERIFY(!SignatureLine(*w)->isVisible());

        // A signed one loads; an unsigned one after it leaves that one and its line.
        const std::string signedFile = rig.File("PMF 3.20.txt");
        WriteFirmware(signedFile, &bench);
        QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(signedFile)), 1);
        const QString line = "Signed by bench (key " + QString::fromStdString(KeyId(bench.pub)) + ")";
        QCOMPARE(SignatureLine(*w)->text(), line);
        QVERIFY(w->OpenFirmwareFile(QString::fromStdString(unsignedFile)) < 0);
        QCOMPARE(answerer.boxes.size(), std::size_t(2));
        QCOMPARE(ImageName(*w), QString("PMF 3.20"));
        QCOMPARE(SignatureLine(*w)->text(), line);
    }

    // The menu stores both preferences, which hold at once and in the next window; "None" clears
    // the folder. An unsigned file loaded before signed files are required is put away when the
    // rule is ticked, and the carried image loaded again.
    void thePreferencesHoldInTheNextWindow() {
        TempDir keys;
        Rig rig;
        const TestKey bench = MakeKey("bench", keys.path());
        const std::string signedFile = rig.File("PMF 3.10.txt");
        WriteFirmware(signedFile, &bench);
        {
            auto w = rig.Make({"-rep"});
            QVERIFY(ShowAndSettle(*w));
            QAction* folder = Command(*w, "TrustedKeysFolder1");
            QAction* require = Command(*w, "RequireSigned1");
            QVERIFY(folder->isEnabled() && require->isEnabled() && !require->isChecked());

            const std::string unsignedFile = rig.File("PMF 3.00.txt");
            WriteFirmware(unsignedFile, nullptr);
            QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(unsignedFile)), 1);
            QCOMPARE(ImageName(*w), QString("PMF 3.00"));

            BoxAnswerer answerer;
            // Cancel in the folder dialog changes nothing.
            rig.chosenFolder.clear();
            folder->trigger();
            QVERIFY(answerer.boxes.empty());
            rig.chosenFolder = QString::fromStdString(keys.path());
            folder->trigger();
            QCOMPARE(w->updater()->TrustedKeys().size(), std::size_t(2));
            require->trigger();
            QCOMPARE(answerer.Titles(), (QStringList{"Trusted Keys Folder", "Require Signed Firmware Files"}));
            QVERIFY(answerer.boxes[0].text.contains("holds from now on"));
            QVERIFY(answerer.boxes[1].text.contains("PMF 3.00"));
            QVERIFY(answerer.boxes[1].text.contains("put away"));
            QVERIFY(require->isChecked());
            QVERIFY(folder->toolTip().contains(QString::fromStdString(keys.path())));
            QCOMPARE(Stored("TrustedKeys").toString(), QString::fromStdString(keys.path()));
            QCOMPARE(Stored("RequireSigned").toInt(), 1);
            // In force at once: the unsigned file is gone, another is refused, a signed one loads.
            QVERIFY(w->updater()->RequiresSigned());
            QCOMPARE(ImageName(*w), QString("HDC 1.58 C"));
            QVERIFY(w->OpenFirmwareFile(QString::fromStdString(unsignedFile)) < 0);
            QCOMPARE(ImageName(*w), QString("HDC 1.58 C"));
            QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(signedFile)), 1);
            w->close();
        }
        auto w = rig.Make({"-rep"});
        QVERIFY(ShowAndSettle(*w));
        QVERIFY(Command(*w, "RequireSigned1")->isChecked());
        QVERIFY(w->updater()->RequiresSigned());
        QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(signedFile)), 1);
        QVERIFY(SignatureLine(*w)->text().startsWith("Signed by bench (key "));

        // A folder chosen: the command asks first, and None clears it.
        BoxAnswerer answerer;
        answerer.answers = {false};
        Command(*w, "TrustedKeysFolder1")->trigger();
        QCOMPARE(answerer.Titles(), (QStringList{"Trusted Keys Folder", "Trusted Keys Folder"}));
        QVERIFY(answerer.boxes[0].text.contains(QString::fromStdString(keys.path())));
        QVERIFY(!Stored("TrustedKeys").isValid());
        Command(*w, "RequireSigned1")->trigger();
        w->close();
        QCOMPARE(Stored("RequireSigned").toInt(), 0);
    }

    // A stored folder that cannot be read is told at start-up and left out: the window works on,
    // trusting the maker's key alone, so a file signed by the missing folder's key is refused.
    void aStoredFolderThatCannotBeReadIsToldAndLeftOut() {
        TempDir keys;
        Rig rig;
        const TestKey bench = MakeKey("bench", keys.path());
        Store("TrustedKeys", QString::fromStdString(keys.file("gone")));
        BoxAnswerer answerer;
        auto w = rig.Make({"-rep"});
        w->show();
        QTRY_VERIFY(answerer.Seen("Trusted Keys Folder"));
        QVERIFY(answerer.Find("Trusted Keys Folder")->text.contains(QString::fromStdString(keys.file("gone"))));
        QVERIFY(w->isVisible());
        QCOMPARE(w->updater()->TrustedKeys().size(), std::size_t(1));

        const std::string file = rig.File("PMF 3.10.txt");
        WriteFirmware(file, &bench);
        QVERIFY(w->OpenFirmwareFile(QString::fromStdString(file)) < 0);
        QVERIFY(answerer.Seen("File Error"));
        QCOMPARE(ImageName(*w), QString("HDC 1.58 C"));
    }

    // The command line's folder is the operator's order for the run: one that cannot be read
    // ends the program, as it does hendle-cli.
    void aNamedFolderThatCannotBeReadEndsTheProgram() {
        TempDir keys;
        Rig rig;
        BoxAnswerer answerer;
        auto w = rig.Make({"-rep", "--trusted-keys", QString::fromStdString(keys.file("gone"))});
        w->show();
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(answerer.Titles(), QStringList{"Trusted Keys Error"});
    }
};

QTEST_MAIN(SignatureTest)
#include "SignatureTest.moc"
