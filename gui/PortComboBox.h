// The port list: a drop-down that tells its window just before it opens, so the window can list
// the ports as they are at that moment (an adapter plugged in since start-up shows up), and again
// once it has closed, so that a refresh that had to wait for it can come. A name too long for the
// box is shortened in its middle, where the start (what the port is) and the end (which one) stay
// readable; the whole name is the row's tooltip, and the box's while it is shortened.
#pragma once

#include <QComboBox>
#include <QStringList>

class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget* parent = nullptr);

    // Replaces the rows; without any, the one row says emptyText. No row is chosen afterwards
    // but the first (as a combo box does): the caller chooses.
    void SetRows(const QStringList& rows, const QString& emptyText);
    // The box's tooltip while the chosen row's name shows whole.
    void SetHint(const QString& hint);
    // The chosen row's name as the box shows it: shortened in the middle when it does not fit.
    QString ShownText() const;
    // Whether the list is open now.
    bool PopupShown() const;

    void showPopup() override;

signals:
    void dropDown();
    // The open list has closed, by a pick or without one; a pick's activated() comes before.
    void popupClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The width the box has for the chosen row's name.
    int TextRoom() const;
    void UpdateToolTip();

    QWidget* popup_ = nullptr;  // the list's own window
    QString hint_;
    bool closing_ = false;      // popupClosed is on its way
};
