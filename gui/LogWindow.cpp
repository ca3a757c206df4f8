/*
 * Follows a log file by byte offset: Follow reads from offset_ to the file's end, and Append
 * decodes the bytes and adds them to the view. offset_, decoder_ and pendingCr_ carry state across
 * reads and are reset together whenever the view starts over. showEvent reloads the view and
 * starts a 500 ms timer that calls Follow, and hideEvent stops it. Copy reads the whole file again
 * on its own, independent of the view, and Open Folder uses the injected opener or the desktop's
 * URL handler.
 */
#include "gui/LogWindow.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/Accessibility.h"
#include "gui/ScreenFit.h"

namespace {

// How often the view looks for new lines while it is shown.
constexpr int kFollowIntervalMs = 500;
// The view keeps at most so many lines; older ones leave at the top as new ones come.
constexpr int kMaxShownLines = 100000;
// The size the window asks for at first, as far as its screen has room.
constexpr QSize kWantedSize(760, 480);

// The log's lines end in "\r\n"; the view and the clipboard take "\n".
QString WithNewlines(QString text) {
    // A lone "\r" is left as it is.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

}  // namespace

LogWindow::LogWindow(const QString& path, FolderOpener openFolder, QWidget* parent)
    : QDialog(parent), path_(path), openFolder_(std::move(openFolder)) {
    setObjectName("logWindow");
    setWindowTitle(QStringLiteral("Diagnostic Log"));
    // A window of its own beside the main window, which may be made larger.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // Not modal, so the main window can be used while this one is open.
    setModal(false);
    BuildControls();
    NameControls(this);
    // The timer is created stopped; only showEvent starts it.
    followTimer = new QTimer(this);
    followTimer->setObjectName("followTimer");
    followTimer->setInterval(kFollowIntervalMs);
    connect(followTimer, &QTimer::timeout, this, &LogWindow::Follow);
}

void LogWindow::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(QStringLiteral("Log file:"), this);
    edPath = new QLineEdit(this);
    edPath->setObjectName("edPath");
    edPath->setReadOnly(true);
    // Shown with the platform's separators; an empty path leaves the field empty.
    edPath->setText(path_.isEmpty() ? QString() : QDir::toNativeSeparators(path_));
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(edPath, 1);
    layout->addLayout(pathRow);

    logText = new QPlainTextEdit(this);
    logText->setObjectName("logText");
    logText->setReadOnly(true);
    logText->setUndoRedoEnabled(false);
    logText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logText->setMaximumBlockCount(kMaxShownLines);
    logText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(logText, 1);

    auto* buttons = new QHBoxLayout;
    lblNote = new QLabel(this);
    lblNote->setObjectName("lblNote");
    lblNote->setWordWrap(true);
    buttons->addWidget(lblNote, 1);
    btnCopy = new QPushButton(QStringLiteral("Copy"), this);
    btnCopy->setObjectName("btnCopy");
    btnCopy->setToolTip(QStringLiteral("Copy the whole log to the clipboard"));
    btnOpenFolder = new QPushButton(QStringLiteral("Open Folder"), this);
    btnOpenFolder->setObjectName("btnOpenFolder");
    btnOpenFolder->setToolTip(QStringLiteral("Show the folder that holds the log"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName("btnClose");
    for (QPushButton* b : {btnCopy, btnOpenFolder, btnClose}) {
        // Without auto-default, Enter does not press whichever of these buttons has the focus.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    btnCopy->setEnabled(!path_.isEmpty());
    // With no path, Follow only sets the note that no log is kept.
    btnOpenFolder->setEnabled(!path_.isEmpty());

    connect(btnCopy, &QPushButton::clicked, this, &LogWindow::btnCopyClick);
    connect(btnOpenFolder, &QPushButton::clicked, this, &LogWindow::btnOpenFolderClick);
    // QDialog::close hides the window, and hideEvent then stops the timer.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

QString LogWindow::shownText() const { return logText->toPlainText(); }

void LogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show, such as a restore from minimised, keeps the view and the timer running.
    // The matching spontaneous hide in hideEvent did not stop the timer.
    if (event->spontaneous()) return;  // the desktop showing it again (restored), not an opening
    if (!placed_) {
        placed_ = true;
        // Each side is bounded on its own: 760×480 against 700×500 of room gives 700×480.
        resize(kWantedSize.boundedTo(ScreenRoom(this)));
        PlaceInsideScreen(this);
    }
    Note(QString());
    // Each opening rereads the log from its start and shows the last of it.
    Reload();
    followTimer->start();
}

void LogWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) followTimer->stop();
}

void LogWindow::SetEmptyNote(const QString& note) { logText->setPlaceholderText(note); }

void LogWindow::Note(const QString& text) { lblNote->setText(text); }

void LogWindow::Reload() {
    logText->clear();
    offset_ = 0;
    // Drops any part of a UTF-8 sequence left over from the last read.
    decoder_.resetState();
    pendingCr_ = false;
    Follow();
    // After a full reload the view jumps to the newest line.
    logText->verticalScrollBar()->setValue(logText->verticalScrollBar()->maximum());
}

void LogWindow::Follow() {
    if (path_.isEmpty()) {
        SetEmptyNote(QStringLiteral("The updater keeps no log in this run."));
        return;
    }
    QFile file(path_);
    if (!file.exists()) {
        // The view is emptied only when it showed something, so a file made later is read from
        // byte 0.
        if (offset_ > 0 || !logText->document()->isEmpty()) {
            logText->clear();
            offset_ = 0;
            decoder_.resetState();
            pendingCr_ = false;
        }
        SetEmptyNote(QStringLiteral("There is no log yet: the file above does not exist."));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        SetEmptyNote(QStringLiteral("The log cannot be read: ") + file.errorString());
        return;
    }
    SetEmptyNote(QStringLiteral("The log is empty."));
    const qint64 size = file.size();
    // A file shorter than what has been read was cut or made anew; everything shown is dropped and
    // the file is read from the start.
    if (size < offset_) {
        // Made anew or cut: what the view shows is no longer in it.
        logText->clear();
        offset_ = 0;
        decoder_.resetState();
        pendingCr_ = false;
    }
    if (size == offset_) return;
    bool skipPartLine = false;
    // Only when a large file is first read: a 5 MB file starts at 5,242,880 − 2,097,152 =
    // 3,145,728, and the note says 2 MB.
    if (offset_ == 0 && size > kMaxShownBytes) {
        offset_ = size - kMaxShownBytes;
        skipPartLine = true;
        Note(QStringLiteral("The view shows the log's last %1 MB; Copy copies all of it.")
                 .arg(kMaxShownBytes / (1024 * 1024)));
    }
    // If the seek fails, offset_ stays as it was and the next tick tries again.
    if (!file.seek(offset_)) return;
    QByteArray bytes = file.readAll();
    // Advanced by everything read, before the partial line is trimmed, so that line is not read
    // again.
    offset_ += bytes.size();
    if (skipPartLine) {
        // Begin on a whole line.
        const qsizetype newline = bytes.indexOf('\n');
        // Dropping up to the first newline also drops any UTF-8 sequence the start offset cut in
        // half. If there is no newline, the bytes are kept whole.
        if (newline >= 0) bytes.remove(0, newline + 1);
    }
    Append(bytes);
}

void LogWindow::Append(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    // The decoder holds a multi-byte character split between two reads until its remaining bytes
    // arrive.
    QString text = decoder_.decode(bytes);
    // A "\r" ending one read is held back until the next read: "abc\r" followed by "\n..." becomes
    // "abc" and then "\r\n...", which WithNewlines turns into "\n".
    if (pendingCr_) text.prepend(QLatin1Char('\r'));
    pendingCr_ = text.endsWith(QLatin1Char('\r'));
    if (pendingCr_) text.chop(1);
    text = WithNewlines(std::move(text));
    // A read of nothing but "\r" leaves nothing to add yet.
    if (text.isEmpty()) return;

    QScrollBar* bar = logText->verticalScrollBar();
    // Measured before the insert: a view scrolled up by the operator stays where it is.
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor end(logText->document());
    end.movePosition(QTextCursor::End);
    // Inserting at the end, rather than appending a paragraph, lets a line written in two parts
    // continue on the same line.
    end.insertText(text);
    if (atBottom) bar->setValue(bar->maximum());
}

void LogWindow::btnCopyClick() {
    QFile file(path_);
    if (!file.exists()) {
        Note(QStringLiteral("There is no log to copy."));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Note(QStringLiteral("The log cannot be read: ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // A read that fails part way is reported, not copied in part.
    if (file.error() != QFileDevice::NoError) {
        Note(QStringLiteral("The log cannot be read: ") + file.errorString());
        return;
    }
    QGuiApplication::clipboard()->setText(WithNewlines(QString::fromUtf8(bytes)));
    // The count is of the file's bytes, not of the characters put on the clipboard.
    Note(QStringLiteral("The whole log (%1 bytes) is on the clipboard.").arg(bytes.size()));
}

void LogWindow::btnOpenFolderClick() {
    if (path_.isEmpty()) return;
    const QString folder = QFileInfo(path_).absolutePath();
    const bool opened = openFolder_ ? openFolder_(folder) : QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    // Success clears any earlier note.
    Note(opened ? QString() : QStringLiteral("The folder %1 could not be opened.").arg(QDir::toNativeSeparators(folder)));
}
