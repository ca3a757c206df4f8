/*
 * Shows the update history from an UpdateHistory that is read once, in the constructor, into
 * entries_. FindPortInstrument takes the instrument on the chosen port from those entries.
 * FillTable then rebuilds the table from entries_, putting the entry's id on every cell so that
 * EntryOfRow can find the entry again whatever the filter hides. Each change of selection runs
 * ShowChosenEntry, which fills in the facts and the settings and turns Restore on or off. Restore
 * records the chosen id and accepts the dialog, and the caller reads restoreEntryId() afterwards.
 */
#include "gui/HistoryDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/UpdateHistory.h"
#include "app/WorkflowTexts.h"
#include "core/Text.h"
#include "gui/Accessibility.h"
#include "gui/ScreenFit.h"
#include "gui/WindowTexts.h"
#include "platform/PortOpen.h"

namespace {

// The size the dialog asks for at first, as far as its screen has room: the eight columns of a
// typical entry side by side.
constexpr QSize kHistoryWantedSize(960, 620);

// The dialog's own sentences keep their lines; every text an entry holds is shown through
// ShownText (the table's rows already are), so nothing in the history acts on the window.
QString HistoryText(const std::string& s) { return QString::fromStdString(ShownText(s, KeptControls::TabsAndLineFeeds)); }
// Unlike HistoryText, this keeps no tabs or line feeds, so a table cell or a settings line stays
// on one line.
QString EntryText(const std::string& s) { return QString::fromStdString(ShownText(s)); }

}  // namespace

HistoryDialog::HistoryDialog(UpdateHistory& history, HistoryDialogSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
    setObjectName("historyDialog");
    setWindowTitle(setup_.forRestore ? kRestoreSettingsCaption : kHistoryCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // setup_ is already set by the member initialiser, so BuildControls can choose the default
    // button from forRestore.
    BuildControls();
    NameControls(this);
    lblWhere->setText(HistoryText(HistoryWhereText(history.Where())));
    ReadHistory(history);
    // Where ReadHistory opened the archive first, its place may read better now (a server's
    // address as the archive names it).
    lblWhere->setText(HistoryText(HistoryWhereText(history.Where())));
    // This must follow ReadHistory, because it scans entries_, and come before the check box is
    // set up, because known depends on what it finds.
    FindPortInstrument();

    cbOnlyPort->setText(HistoryText(OnlyInstrumentOnPortText(setup_.port)));
    const bool known = !instrumentSerial_.empty();
    // Without a port, or without a serial number on record for it, the filter is off and cannot be
    // turned on; FillTable also ignores the box then.
    cbOnlyPort->setChecked(known);
    cbOnlyPort->setEnabled(known);
    cbOnlyPort->setToolTip(HistoryText(known ? OnlyInstrumentTip(InstrumentWhoText(instrumentFamily_,
                                                                                  instrumentSerial_, ""),
                                                                setup_.port)
                                             : NoInstrumentOnPortTip(setup_.port)));
    // A toggle keeps the chosen entry when it is still shown; otherwise the same preference as at
    // opening picks one.
    connect(cbOnlyPort, &QCheckBox::toggled, this, [this] { FillTable(setup_.forRestore); });
    // Nothing is chosen yet, so wasChosen is 0 and only the preference and the first row decide.
    FillTable(setup_.forRestore);

    const QSize room = ScreenRoom(this);
    // Each side is clamped on its own: a screen with 1280×700 of room gives 960×620, and one with
    // 800×500 gives 800×500.
    resize(std::min(kHistoryWantedSize.width(), room.width()), std::min(kHistoryWantedSize.height(), room.height()));
}

void HistoryDialog::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    // Everything above the buttons scrolls where the screen is too small for it: the buttons stay
    // on screen.
    auto* layout = AddScrollingPage(this, outer, "historyScroll", "historyPage");

    lblWhere = new QLabel(this);
    lblWhere->setObjectName("lblWhere");
    // Plain text, so that nothing in a path or a message is read as markup.
    lblWhere->setTextFormat(Qt::PlainText);
    lblWhere->setWordWrap(true);
    lblWhere->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblWhere);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName("lblProblem");
    lblProblem->setTextFormat(Qt::PlainText);
    lblProblem->setWordWrap(true);
    lblProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblProblem->setFrameShape(QFrame::StyledPanel);
    lblProblem->setMargin(6);
    lblProblem->hide();
    layout->addWidget(lblProblem);

    cbOnlyPort = new QCheckBox(this);
    cbOnlyPort->setObjectName("cbOnlyPort");
    layout->addWidget(cbOnlyPort);

    tblHistory = new QTableWidget(this);
    tblHistory->setObjectName("tblHistory");
    // The number of headings sets the number of columns; FillTable places HistoryRowTexts' cells
    // in that same order.
    const std::vector<std::string> headings = HistoryColumnHeadings();
    tblHistory->setColumnCount(static_cast<int>(headings.size()));
    QStringList labels;
    for (const std::string& h : headings) labels << HistoryText(h);
    tblHistory->setHorizontalHeaderLabels(labels);
    tblHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at most, so chosenEntryId can read the first selected item.
    tblHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    tblHistory->setAlternatingRowColors(true);
    tblHistory->setWordWrap(false);
    // A long port path keeps its device's name at the end in sight.
    tblHistory->setTextElideMode(Qt::ElideMiddle);
    tblHistory->verticalHeader()->hide();
    tblHistory->horizontalHeader()->setStretchLastSection(true);
    tblHistory->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Every change of selection, the operator's or FillTable's, refreshes the details and the
    // Restore button.
    connect(tblHistory, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::ShowChosenEntry);
    // A few entries in sight however small the screen; the page scrolls for the rest.
    tblHistory->setMinimumHeight(tblHistory->horizontalHeader()->sizeHint().height() +
                                 4 * tblHistory->verticalHeader()->defaultSectionSize() + 2 * tblHistory->frameWidth());
    // Extra height goes 3:2 between the table and the settings text.
    layout->addWidget(tblHistory, 3);

    lblEmpty = new QLabel(this);
    lblEmpty->setObjectName("lblEmpty");
    lblEmpty->setTextFormat(Qt::PlainText);
    lblEmpty->hide();
    layout->addWidget(lblEmpty);

    lblFacts = new QLabel(this);
    lblFacts->setObjectName("lblFacts");
    lblFacts->setTextFormat(Qt::PlainText);
    lblFacts->setWordWrap(true);
    lblFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblFacts);

    lblSettings = new QLabel(this);
    lblSettings->setObjectName("lblSettings");
    lblSettings->setTextFormat(Qt::PlainText);
    layout->addWidget(lblSettings);

    txtSettings = new QPlainTextEdit(this);
    txtSettings->setObjectName("txtSettings");
    txtSettings->setReadOnly(true);
    txtSettings->setUndoRedoEnabled(false);
    txtSettings->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSettings->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Five lines at least: with a line spacing of 16 and a frame of 1 that is 82 pixels.
    txtSettings->setMinimumHeight(5 * txtSettings->fontMetrics().lineSpacing() + 2 * txtSettings->frameWidth());
    layout->addWidget(txtSettings, 2);

    auto* buttons = new QDialogButtonBox(this);
    // With ActionRole the button does not end the dialog by itself; RestoreClicked decides whether
    // to accept.
    btnRestore = buttons->addButton(QString::fromUtf8(kRestoreSettingsButton), QDialogButtonBox::ActionRole);
    btnRestore->setObjectName("btnRestore");
    // Closing through RejectRole leaves restoreEntryId_ at 0, so the caller restores nothing.
    btnClose = buttons->addButton(QString::fromUtf8(kHistoryCloseButton), QDialogButtonBox::RejectRole);
    btnClose->setObjectName("btnClose");
    // Enter does what the dialog was opened for; writing asks before anything is written.
    btnRestore->setDefault(setup_.forRestore);
    btnClose->setDefault(!setup_.forRestore);
    connect(btnRestore, &QPushButton::clicked, this, &HistoryDialog::RestoreClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    outer->addWidget(buttons);
}

void HistoryDialog::ReadHistory(UpdateHistory& history) {
    ArchiveStatus trouble;
    // An empty query asks for every entry.
    readable_ = history.History(HistoryQuery{}, &entries_, &trouble);
    if (readable_) return;
    // Anything half read is dropped; readable_ being false keeps lblEmpty hidden, because
    // lblProblem already explains the empty table.
    entries_.clear();
    lblProblem->setText(HistoryText(HistoryUnreadableText(history.Where(), ArchiveTroubleText(trouble))));
    lblProblem->show();
    // The message names the place itself.
    lblWhere->hide();
}

void HistoryDialog::FindPortInstrument() {
    if (setup_.port.empty()) return;
    // Entries are compared by the port's device path, not by its name in the list.
    const std::string device = PortDevicePath(setup_.port);
    // An update that read no serial number names no instrument: it would lump together every
    // instrument of its family that was ever without one.
    for (const ArchiveEntry& e : entries_) {
        if (e.port != device || e.serialNumber.empty()) continue;
        instrumentFamily_ = e.family;
        instrumentSerial_ = e.serialNumber;
        return;
    }
}

const ArchiveEntry* HistoryDialog::EntryOfRow(int row) const {
    if (row < 0 || row >= tblHistory->rowCount()) return nullptr;
    const QTableWidgetItem* item = tblHistory->item(row, 0);
    if (!item) return nullptr;
    // Every cell of a row carries its entry's id; row numbers cannot index entries_, because the
    // filter may skip entries.
    const int64_t id = item->data(Qt::UserRole).toLongLong();
    for (const ArchiveEntry& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

int64_t HistoryDialog::chosenEntryId() const {
    const QList<QTableWidgetItem*> chosen = tblHistory->selectedItems();
    // 0 stands for no entry chosen.
    if (chosen.isEmpty()) return 0;
    const ArchiveEntry* e = EntryOfRow(chosen.first()->row());
    return e ? e->id : 0;
}

void HistoryDialog::FillTable(bool preferWithSettings) {
    // Read before the table is cleared, because clearing drops the selection.
    const int64_t wasChosen = chosenEntryId();
    const bool onlyOne = cbOnlyPort->isChecked() && !instrumentSerial_.empty();
    {
        // Signals are held back while rows are half built; ShowChosenEntry runs once, after the
        // pick below.
        const QSignalBlocker quiet(tblHistory);
        tblHistory->clearContents();
        tblHistory->setRowCount(0);
        for (const ArchiveEntry& e : entries_) {
            // Both family and serial number must match: the same serial number in another family
            // is another instrument.
            if (onlyOne && (e.family != instrumentFamily_ || e.serialNumber != instrumentSerial_)) continue;
            const int row = tblHistory->rowCount();
            tblHistory->insertRow(row);
            const std::vector<std::string> cells = HistoryRowTexts(e);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                auto* item = new QTableWidgetItem(EntryText(cells[c]));
                item->setData(Qt::UserRole, static_cast<qlonglong>(e.id));
                tblHistory->setItem(row, static_cast<int>(c), item);
            }
        }
    }
    // Sized only once every row is in.
    tblHistory->resizeColumnsToContents();

    // The pick is, in order: the entry chosen before, if it is still shown; then, when settings
    // are preferred, the newest entry that holds them; then row 0. For entries [A without
    // settings, B with settings], a restore opening picks B and a history opening picks A.
    int pick = -1;
    for (int row = 0; row < tblHistory->rowCount() && pick < 0; ++row) {
        const ArchiveEntry* e = EntryOfRow(row);
        if (e && wasChosen != 0 && e->id == wasChosen) pick = row;
    }
    for (int row = 0; row < tblHistory->rowCount() && pick < 0 && preferWithSettings; ++row) {
        const ArchiveEntry* e = EntryOfRow(row);
        if (e && !e->settings.empty()) pick = row;
    }
    if (pick < 0 && tblHistory->rowCount() > 0) pick = 0;

    // Shown only when the history was read and no row passed; the text says whether the filter was
    // on.
    lblEmpty->setVisible(readable_ && tblHistory->rowCount() == 0);
    lblEmpty->setText(HistoryText(NoUpdatesRecordedText(onlyOne)));
    if (pick >= 0) {
        tblHistory->selectRow(pick);
        // Keeps the picked row in sight when it lies below the visible rows.
        tblHistory->scrollToItem(tblHistory->item(pick, 0));
    } else {
        tblHistory->clearSelection();
    }
    // Called here as well, because a selection that did not change, or was cleared on an empty
    // table, may send no signal.
    ShowChosenEntry();
}

void HistoryDialog::ShowChosenEntry() {
    const int64_t id = chosenEntryId();
    const ArchiveEntry* chosen = nullptr;
    for (const ArchiveEntry& e : entries_)
        if (id != 0 && e.id == id) chosen = &e;

    if (!chosen) {
        // With nothing chosen, every detail is hidden.
        lblFacts->clear();
        lblFacts->hide();
        lblSettings->hide();
        txtSettings->clear();
        txtSettings->hide();
    } else {
        lblFacts->setText(HistoryText(HistoryEntryFacts(*chosen)));
        lblFacts->show();
        const bool hasSettings = !chosen->settings.empty();
        lblSettings->setText(HistoryText(ArchivedSettingsHeading(hasSettings)));
        lblSettings->show();
        // Only what ShownSettings gives ever reaches the screen: secrets are hidden there.
        QString lines;
        for (const auto& [key, value] : ShownSettings(chosen->settings))
            lines += EntryText(key) + " = " + EntryText(value) + "\n";
        txtSettings->setPlainText(lines);
        // The heading stays visible and says that nothing was archived; only the text box is
        // hidden.
        txtSettings->setVisible(hasSettings);
    }

    // Why Restore is off, when it is.
    std::string tip;
    // The first reason that applies is the one shown: with no settings and no port, the tooltip
    // names the missing settings.
    if (!chosen)
        tip = RestoreOffNoEntryTip();
    else if (chosen->settings.empty())
        tip = RestoreOffNoSettingsTip();
    else if (setup_.port.empty())
        tip = RestoreOffNoPortTip();
    else if (!setup_.restoreAllowed)
        tip = RestoreOffBusyTip();
    // Restore is on exactly when no reason was found.
    btnRestore->setEnabled(tip.empty());
    btnRestore->setToolTip(HistoryText(tip));
}

void HistoryDialog::RestoreClicked() {
    const int64_t id = chosenEntryId();
    // Checked again at the click, since Restore can only act on an entry that is still chosen.
    if (id == 0 || !btnRestore->isEnabled()) return;
    restoreEntryId_ = id;
    // The dialog ends Accepted; its owner reads restoreEntryId() and runs the restore itself.
    accept();
}

void HistoryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed only at the first showing; after that the operator's position stands.
    if (placed_) return;
    placed_ = true;
    // This runs after the resize the constructor made, so the whole sized box is placed inside the
    // screen.
    PlaceInsideScreen(this);
}
