// Keeping a window of the program inside the screen it opens on, whatever the screen's size and
// scale: the room it may take, and a place for it.
#pragma once

#include <QSize>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The largest size of window's contents (its frame excluded) that fits the free part of its
// screen with room to spare: 90 % of the width and 80 % of the height. The screen is that of the
// window it belongs to (its parent's), else its own.
QSize ScreenRoom(const QWidget* window);

// Moves window, at its present size, to the centre of the window it belongs to (else of the
// screen), then as far as needed to have it, frame and all, inside the free part of the screen.
void PlaceInsideScreen(QWidget* window);

// A page that scrolls where the screen is too small for it, added to outer with all the room it
// can have: a frameless area named areaName that takes no keyboard focus (the keys go to the
// controls on the page, which it follows) around a page named pageName. The page's layout, and
// the area in *area when asked.
QVBoxLayout* AddScrollingPage(QWidget* owner, QBoxLayout* outer, const char* areaName, const char* pageName,
                              QScrollArea** area = nullptr);
