// The help box: the help's paragraphs in a read-only view that wraps them at the box's width and
// scrolls, with OK below it. The box is sized to its screen (at most 90 % of the width and 80 % of
// the height the desktop leaves free) and placed inside it, so OK stays on screen whatever the
// screen's size or scale.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "gui/WindowTexts.h"

class QDialogButtonBox;
class QPushButton;
class QTextBrowser;

class HelpDialog : public QDialog {
    Q_OBJECT
public:
    // plainText is the help as one text with its hard line breaks: what text() gives back (and
    // what the log keeps); paragraphs are what the view shows.
    HelpDialog(const QString& title, const std::vector<HelpParagraph>& paragraphs, const QString& plainText,
               QWidget* parent = nullptr);

    const QString& text() const { return plainText_; }
    QPushButton* okButton() const;
    QTextBrowser* view() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Sizes the box to its text within the room its screen has (ScreenRoom), and places it
    // inside that screen.
    void FitToScreen();

    QString plainText_;
    QTextBrowser* view_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};
