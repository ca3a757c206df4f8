// The diagnostic log as it grows, for an operator who reads it out to support: the whole log,
// newest at the bottom, followed while the updater writes to it. Copy puts the whole log on the
// clipboard; Open Folder shows the folder that holds it. The window is not modal: the main window
// works on while it is open.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringDecoder>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class LogWindow : public QDialog {
    Q_OBJECT
public:
    // Opens a folder in the desktop's file manager; false when that failed.
    using FolderOpener = std::function<bool(const QString& folder)>;

    // path is the log's file (empty: the program keeps no log). An empty openFolder hands the
    // folder to the desktop's URL handler.
    LogWindow(const QString& path, FolderOpener openFolder, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    // What the view shows of the log ("\n" between lines).
    QString shownText() const;
    // Reads what was added to the log since the last look; a log that became shorter (made anew)
    // is read again from its start. The window does this every 500 ms while it is shown.
    void Follow();

    // The view shows at most about this many of the log's last bytes; Copy copies all of them.
    static constexpr qint64 kMaxShownBytes = 2 * 1024 * 1024;

public slots:
    void btnCopyClick();
    void btnOpenFolderClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildControls();
    // Empties the view and reads the log from its start.
    void Reload();
    // Adds bytes read from the log to the end of the view, keeping the view at the bottom unless
    // the operator scrolled up.
    void Append(const QByteArray& bytes);
    // What the view says while it shows no line of the log.
    void SetEmptyNote(const QString& note);
    void Note(const QString& text);

    QString path_;
    FolderOpener openFolder_;
    qint64 offset_ = 0;      // how much of the file has been read
    QStringDecoder decoder_{QStringDecoder::Utf8};
    bool pendingCr_ = false;  // the last read ended with the "\r" of a "\r\n"
    bool placed_ = false;     // sized and placed at its first showing

    QLineEdit* edPath = nullptr;
    QPlainTextEdit* logText = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnOpenFolder = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* followTimer = nullptr;
};
