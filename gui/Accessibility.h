// What a screen reader says of the windows: the name and description of every control, from one
// table, and the status line spoken whenever it changes.
#pragma once

#include <QString>
#include <span>

class QLabel;
class QWidget;

// One control of a window as a screen reader presents it. window and control are object names;
// an empty control is the window itself. A control may be a menu command (a QAction): its text
// names it, and the description becomes its status tip.
struct AccessibleControl {
    const char* window;
    const char* control;
    // Null: what the control shows names it (a button's caption, a label's text, a window's title,
    // the label beside a form's field), so a reader says what a sighted operator reads. A fixed
    // name would go stale there: Start reads "Finish Update" while an update waits.
    const char* name;
    // Null: the control's tooltip describes it.
    const char* description;
    // The label that names the control on screen (its object name): it becomes the control's
    // buddy. On Linux a drop-down list is named by that label alone; its own accessible name is
    // always the row it shows.
    const char* labelledBy = nullptr;
    // A status line: a reader is told each time it says something new (Announce).
    bool live = false;
};

// The whole table.
std::span<const AccessibleControl> AccessibleControls();

// Names and describes the controls of top (top included) that the table lists under top's object
// name. Called once, when the window has made its controls; a control of another window inside
// top is left to that window.
void NameControls(QWidget* top);

// Shows text on a status line and has a screen reader speak it. A line that says the same again
// is not spoken again. The line is presented as a notification, which the Linux readers speak
// when it is shown: the event is raised here for a line that was already on screen, and by the
// line's showing for one that was hidden.
void Announce(QLabel* line, const QString& text);
