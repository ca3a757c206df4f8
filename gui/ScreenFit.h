// Keeping a window of the program inside the screen it opens on, whatever the screen's size and
// scale: the room it may take, and a place for it.
#pragma once

#include <QSize>

class QWidget;

// The largest size of window's contents (its frame excluded) that fits the free part of its
// screen with room to spare: 90 % of the width and 80 % of the height. The screen is that of the
// window it belongs to (its parent's), else its own.
QSize ScreenRoom(const QWidget* window);

// Moves window, at its present size, to the centre of the window it belongs to (else of the
// screen), then as far as needed to have it, frame and all, inside the free part of the screen.
void PlaceInsideScreen(QWidget* window);
