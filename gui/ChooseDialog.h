// The choice between several lines, one of which the operator must pick (which unfinished update
// is the instrument's: its settings are written to it). Nothing is chosen for the operator, not
// even the only line: the chosen line carries a check mark and bold letters, the others an empty
// box, so chosen or not never rests on a shade of colour. The arrows only move between lines;
// Space or a click chooses one. OK (and Enter) with nothing chosen says
// so on a line of the dialog and keeps it open. The question scrolls above the list, and the
// dialog keeps to the free part of its screen at any size and scale (ScreenRoom), with OK and
// Cancel on it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;

// The line the dialog shows when OK is pressed with nothing chosen.
constexpr const char* kChooseOneNote = "Choose one of the lines above first (click it, or move to it and press Space).";

class ChooseDialog : public QDialog {
    Q_OBJECT
public:
    ChooseDialog(const QString& caption, const QString& question, const QStringList& choices,
                 QWidget* parent = nullptr);

    // The chosen line's row (the one with its check mark); -1 while none is.
    int chosenRow() const;
    // Chooses a line as Space on it or a click would.
    void Choose(int row);
    QListWidget* list() const { return list_; }
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;
    // The "choose one" line; hidden until OK was pressed with nothing chosen.
    QLabel* note() const { return note_; }

public slots:
    // Ends the dialog only with a line chosen.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The chosen line's letters are bold; a check mark set by hand (a click on its box, Space)
    // chooses its line and takes the mark from any other.
    void ShowChosen();
    void CheckChanged(QListWidgetItem* changed);
    // A screen reader's "toggle" on a line selects it: the line is chosen.
    void ChosenByReader();
    void FitToScreen();
    // The list's height with every line shown whole at the given width of the dialog.
    int ListHeightFor(int dialogWidth) const;

    QScrollArea* questionScroll_ = nullptr;
    QLabel* question_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool syncing_ = false;
    bool placed_ = false;
};
