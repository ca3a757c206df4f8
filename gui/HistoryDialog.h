// The update history as the window shows it: every update the archive holds, newest first, or only
// those of the instrument on the chosen port; the chosen update's facts and the settings it
// archived, with passwords and keys hidden; and the way to write those settings back. The dialog
// only reads the history and names the entry: the main window runs the restore, as it runs an
// update.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/SettingsArchive.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class UpdateHistory;

struct HistoryDialogSetup {
    // The port chosen in the main window (its name as the list has it); empty: none.
    std::string port;
    // Settings may be written back now: a port is chosen and no update runs.
    bool restoreAllowed = false;
    // Opened by "Restore Settings...": its caption, and the newest entry that holds settings is
    // chosen; else the history's caption and the newest entry.
    bool forRestore = false;
};

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the whole history once, here; an archive that cannot be read is said in the dialog.
    HistoryDialog(UpdateHistory& history, HistoryDialogSetup setup, QWidget* parent = nullptr);

    // The entry whose settings the operator asked to write back; 0 unless the dialog ended so.
    int64_t restoreEntryId() const { return restoreEntryId_; }
    // The entry chosen in the table; 0 for none.
    int64_t chosenEntryId() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ReadHistory(UpdateHistory& history);
    // The instrument on the chosen port: the family and serial number of the newest update there
    // that read a serial number.
    void FindPortInstrument();
    // Fills the table from the entries the filter lets through; the chosen entry stays chosen
    // while it is shown, else preferWithSettings picks the newest that holds settings (or the
    // newest of all when none does).
    void FillTable(bool preferWithSettings);
    void ShowChosenEntry();
    void RestoreClicked();
    const ArchiveEntry* EntryOfRow(int row) const;

    HistoryDialogSetup setup_;
    std::vector<ArchiveEntry> entries_;  // newest first
    bool readable_ = true;
    std::string instrumentFamily_;
    std::string instrumentSerial_;  // empty: no instrument is known on the port
    int64_t restoreEntryId_ = 0;
    bool placed_ = false;

    QLabel* lblWhere = nullptr;
    QLabel* lblProblem = nullptr;
    QCheckBox* cbOnlyPort = nullptr;
    QTableWidget* tblHistory = nullptr;
    QLabel* lblEmpty = nullptr;
    QLabel* lblFacts = nullptr;
    QLabel* lblSettings = nullptr;
    QPlainTextEdit* txtSettings = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnClose = nullptr;
};
