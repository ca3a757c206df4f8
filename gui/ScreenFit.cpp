/*
 * Sizes and places a window against the available area of its screen, taking the screen from the
 * window it belongs to where there is one. ScreenRoom and PlaceInsideScreen both account for the
 * frame measured by FrameOf, which is zero until the desktop has framed the window, so calling
 * them again once it is shown gives the exact room. AddScrollingPage builds the scroll area and
 * page that let contents taller than that room scroll.
 */
#include "gui/ScreenFit.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace {

QWidget* Owner(const QWidget* window) {
    // The parent's top-level window, so a dialog parented to a child widget still goes with the
    // whole window.
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

QScreen* ScreenOf(const QWidget* window) {
    const QWidget* owner = Owner(window);
    QScreen* screen = owner ? owner->screen() : window->screen();
    // Falls back to the primary screen when neither window reports one.
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The frame around the window's contents: known once the desktop has framed the window, none
// before (the room ScreenRoom leaves over holds it then).
QMargins FrameOf(const QWidget* window) {
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                    std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
}

}  // namespace

QSize ScreenRoom(const QWidget* window) {
    QScreen* screen = ScreenOf(window);
    if (!screen) return QSize(640, 480);
    const QRect available = screen->availableGeometry();
    const QMargins frame = FrameOf(window);
    // E.g. an available area of 1920 by 1040 with an 8-pixel frame on the sides and bottom and 31
    // on top: 1728 - 16 = 1712 wide, 832 - 39 = 793 high; never below 1.
    return QSize(std::max(1, available.width() * 9 / 10 - frame.left() - frame.right()),
                 std::max(1, available.height() * 8 / 10 - frame.top() - frame.bottom()));
}

void PlaceInsideScreen(QWidget* window) {
    QScreen* screen = ScreenOf(window);
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = FrameOf(window);
    QRect outer(QPoint(0, 0), window->size().grownBy(frame));
    const QWidget* owner = Owner(window);
    outer.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : available.center());
    // Right and bottom first, then left and top, so a window larger than the available area keeps
    // its top-left corner on the screen.
    if (outer.right() > available.right()) outer.moveRight(available.right());
    if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
    if (outer.left() < available.left()) outer.moveLeft(available.left());
    if (outer.top() < available.top()) outer.moveTop(available.top());
    window->move(outer.topLeft());
}

QVBoxLayout* AddScrollingPage(QWidget* owner, QBoxLayout* outer, const char* areaName, const char* pageName,
                              QScrollArea** area) {
    auto* scroll = new QScrollArea(owner);
    scroll->setObjectName(areaName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    page->setObjectName(pageName);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (area) *area = scroll;
    return layout;
}
