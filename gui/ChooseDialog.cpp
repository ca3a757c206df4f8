#include "gui/ChooseDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/ScreenFit.h"

namespace {

// Wide enough for a record's description on two lines, where the screen has the room.
constexpr int kWantedWidth = 560;
constexpr int kItemSpacing = 3;

// A list the keys and the mouse never select in: arrows move the focus, Space or a click ticks
// a line. Only a screen reader's action selects, which the dialog takes as its choice.
class ChoiceList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override {
        return QItemSelectionModel::NoUpdate;
    }
};

}  // namespace

ChooseDialog::ChooseDialog(const QString& caption, const QString& question, const QStringList& choices,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName("chooseDialog");
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);

    question_ = new QLabel(question);
    question_->setObjectName("chooseQuestion");
    question_->setTextFormat(Qt::PlainText);
    question_->setWordWrap(true);
    question_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    questionScroll_ = new QScrollArea(this);
    questionScroll_->setObjectName("chooseQuestionScroll");
    questionScroll_->setFrameShape(QFrame::NoFrame);
    questionScroll_->setWidgetResizable(true);
    questionScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    questionScroll_->viewport()->setAutoFillBackground(false);
    questionScroll_->setFocusPolicy(Qt::NoFocus);
    questionScroll_->setWidget(question_);
    layout->addWidget(questionScroll_);

    // A choice names an instrument, its update and where it stopped: it is read whole, wrapped,
    // never cut short with an ellipsis.
    list_ = new ChoiceList(this);
    list_->setObjectName("chooseList");
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(kItemSpacing);
    // Radio semantics on a list: the arrows move the focus from line to line and choose nothing;
    // only a check mark (Space, or a click on the line) chooses. No line is highlighted as if it
    // were chosen.
    // The selection is a screen reader's way to choose: its "toggle" on a line selects it, and
    // that chooses the line (ChoiceList keeps the keys and the mouse from selecting).
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const QString& c : choices) {
        auto* item = new QListWidgetItem(c, list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(list_, 1);

    note_ = new QLabel(QString::fromUtf8(kChooseOneNote), this);
    note_->setObjectName("chooseNote");
    note_->setWordWrap(true);
    QFont bold = note_->font();
    bold.setBold(true);
    note_->setFont(bold);
    note_->hide();
    layout->addWidget(note_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    // OK is always on and the default: Enter and OK do the same, and with nothing chosen both
    // say so.
    okButton()->setDefault(true);

    connect(list_, &QListWidget::itemChanged, this, &ChooseDialog::CheckChanged);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ChooseDialog::ChosenByReader);
    // A click anywhere on a line chooses it, not only on its box; a double click chooses and
    // answers OK.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(list_->row(item)); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        Choose(list_->row(item));
        accept();
    });
    connect(buttons_, &QDialogButtonBox::accepted, this, &ChooseDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The keys go to the list: arrows to move, Space to choose, Enter for OK.
    list_->setFocus(Qt::OtherFocusReason);
}

QPushButton* ChooseDialog::okButton() const { return buttons_->button(QDialogButtonBox::Ok); }
QPushButton* ChooseDialog::cancelButton() const { return buttons_->button(QDialogButtonBox::Cancel); }

int ChooseDialog::chosenRow() const {
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->checkState() == Qt::Checked) return row;
    return -1;
}

void ChooseDialog::Choose(int row) {
    if (row < 0 || row >= list_->count()) return;
    list_->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    list_->item(row)->setCheckState(Qt::Checked);
}

void ChooseDialog::ChosenByReader() {
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    const int row = selected.first().row();
    // The selection only carries the reader's choice: no line stays highlighted.
    {
        const QSignalBlocker quiet(list_->selectionModel());
        list_->selectionModel()->clearSelection();
    }
    list_->viewport()->update();
    Choose(row);
}

void ChooseDialog::ShowChosen() {
    syncing_ = true;
    const int chosen = chosenRow();
    {
        const QSignalBlocker quiet(list_);
        for (int row = 0; row < list_->count(); ++row) {
            QListWidgetItem* item = list_->item(row);
            QFont f = list_->font();
            f.setBold(row == chosen);
            item->setFont(f);
        }
    }
    // The items' sizes change with their letters.
    list_->doItemsLayout();
    list_->viewport()->update();
    if (chosen >= 0) note_->hide();
    syncing_ = false;
}

void ChooseDialog::CheckChanged(QListWidgetItem* changed) {
    if (syncing_ || !changed) return;
    // One line at most is chosen: a check mark set takes the others' away.
    if (changed->checkState() == Qt::Checked) {
        syncing_ = true;
        {
            const QSignalBlocker quiet(list_);
            for (int row = 0; row < list_->count(); ++row)
                if (list_->item(row) != changed) list_->item(row)->setCheckState(Qt::Unchecked);
        }
        syncing_ = false;
    }
    ShowChosen();
}

void ChooseDialog::accept() {
    if (chosenRow() < 0) {
        note_->show();
        list_->setFocus(Qt::OtherFocusReason);
        return;
    }
    QDialog::accept();
}

void ChooseDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (placed_ || event->spontaneous()) return;
    placed_ = true;
    FitToScreen();
}

int ChooseDialog::ListHeightFor(int dialogWidth) const {
    const QMargins margins = layout()->contentsMargins();
    const int frame = 2 * list_->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list_) + 8;
    const int textWidth = std::max(40, dialogWidth - margins.left() - margins.right() - frame - scrollBar -
                                           indicator - 4 * kItemSpacing);
    QFont bold = list_->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int height = frame + kItemSpacing;
    for (int row = 0; row < list_->count(); ++row)
        height += metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, list_->item(row)->text())
                      .height() +
                  2 * kItemSpacing + 2;
    return height;
}

void ChooseDialog::FitToScreen() {
    const QSize room = ScreenRoom(this);
    const int width = std::min(kWantedWidth, room.width());
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    // Room for the note too, so that it never pushes OK off the screen when it shows.
    const int chrome = margins.top() + margins.bottom() + 3 * spacing + buttons_->sizeHint().height() +
                       note_->heightForWidth(width - margins.left() - margins.right());
    const int space = std::max(0, room.height() - chrome);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, questionScroll_);
    const int questionWanted = question_->heightForWidth(width - margins.left() - margins.right() - scrollBar);
    const int listWanted = ListHeightFor(width);
    const int lineHeight = list_->fontMetrics().lineSpacing();
    // The list keeps room for at least three lines of its own; the question scrolls in the rest.
    const int listLeast = std::min(listWanted, 3 * lineHeight + 2 * list_->frameWidth() + 4 * kItemSpacing);
    const int questionHeight = std::min(questionWanted, std::max(space - listWanted, space - listLeast));
    questionScroll_->setMaximumHeight(std::max(lineHeight, questionHeight));
    questionScroll_->setMinimumHeight(std::min(questionWanted, std::max(lineHeight, questionHeight)));
    const int listHeight = std::max(listLeast, std::min(listWanted, space - questionHeight));
    resize(width, std::min(room.height(), chrome + questionHeight + listHeight));
    PlaceInsideScreen(this);
}
