#!/usr/bin/python3
"""Reads the updater's windows through the accessibility bus, as a screen reader does (AT-SPI).

Run by scripts/a11y-check.sh inside a session bus of its own, on a virtual display. Starts the
updater on the port of a simulated instrument, and in each window it opens (the data-erase
warning, the window, the help, the log view, the update history, the feedback form when a web
service is named) lists every control a reader stops at: those that take the keyboard focus,
progress bars and notifications. Each one needs a name with words in it; a drop-down list, whose
name on this bus is the row it shows, needs a label related to it. Then it updates the instrument
and listens for what a reader is told of the status line: a notification shown with each new
status as its name, up to the update's success, each status heard once and the first one
("Connecting to ...") too. Then it opens the boxes an operator meets around an update: "Update
Again?" for the reader just updated, and, on a second simulated reader whose power is cut in the
upload, the failure's box, the question on quitting with the update unfinished and the choice of
whose unfinished update it is, which it answers from the bus alone to finish the update.

Prints every window's controls, then every one that is missing something; exits 1 when any is.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

ROLE = Atspi.Role
STOPS = {ROLE.PROGRESS_BAR, ROLE.NOTIFICATION}
WINDOWS = {ROLE.DIALOG, ROLE.FRAME, ROLE.ALERT, ROLE.WINDOW, ROLE.FILE_CHOOSER}

problems = []
heard = []


def pump(seconds):
    """Lets the bus's messages in for a while."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(what, seconds, find):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        pump(0.1)
    problems.append(f"{what}: not there within {seconds} s")
    return None


def safe(call, default=None):
    try:
        return call()
    except GLib.Error:
        return default


def children(node):
    count = safe(node.get_child_count, 0) or 0
    for i in range(count):
        child = safe(lambda: node.get_child_at_index(i))
        if child is not None:
            yield child


def has_words(text):
    """A name says something: "..." or "12" names nothing."""
    return re.search(r"[^\W\d_]", text or "") is not None


def labelled_by(node):
    names = []
    for relation in safe(node.get_relation_set, []) or []:
        if relation.get_relation_type() != Atspi.RelationType.LABELLED_BY:
            continue
        for i in range(relation.get_n_targets()):
            target = relation.get_target(i)
            names.append(safe(target.get_name, "") or "")
    return [n for n in names if has_words(n)]


def reader_name(node):
    """What a reader calls the node: its name, or for a drop-down list the label related to it."""
    if safe(node.get_role) == ROLE.COMBO_BOX:
        labels = labelled_by(node)
        return labels[0] if labels else ""
    return safe(node.get_name, "") or ""


def one_line(text):
    return " ".join((text or "").split())


def has_state(node, state):
    states = safe(node.get_state_set)
    return states is not None and states.contains(state)


def check_window(window, tree=False):
    title = one_line(safe(window.get_name, ""))
    print(f"== {safe(window.get_role_name, '?')} \"{title}\"")

    def walk(node, depth, inside_list):
        role = safe(node.get_role)
        focusable = has_state(node, Atspi.StateType.FOCUSABLE)
        # A reader stops only at what is on screen; a drop-down list's rows are named by what they
        # show, and the list itself is the stop.
        stop = (focusable or role in STOPS) and has_state(node, Atspi.StateType.SHOWING) and not inside_list
        name = one_line(safe(node.get_name, ""))
        if tree or stop:
            description = one_line(safe(node.get_description, ""))
            shown = reader_name(node) if stop else name
            extra = f" (named by its label; shows \"{name}\")" if role == ROLE.COMBO_BOX else ""
            print(f"  {'  ' * depth if tree else ''}{safe(node.get_role_name, '?')} \"{one_line(shown)}\"{extra}"
                  + (f" - {description}" if description else ""))
        if stop and not has_words(reader_name(node)):
            what = "no label related to it" if role == ROLE.COMBO_BOX else "no name"
            problems.append(f"\"{title}\": {safe(node.get_role_name, '?')} \"{name}\" has {what}")
        for child in children(node):
            walk(child, depth + 1, inside_list or role == ROLE.COMBO_BOX)

    if not has_words(title):
        problems.append(f"a {safe(window.get_role_name, '?')} without a name")
    for child in children(window):
        walk(child, 0, False)


def windows(app):
    return [w for w in children(app) if safe(w.get_role) in WINDOWS]


def window_named(app, name):
    """The window on screen with this title."""
    return lambda: next((w for w in windows(app) if one_line(safe(w.get_name, "")) == name
                         and has_state(w, Atspi.StateType.SHOWING)), None)


def find(node, role, name):
    """The first node under node with this role and name."""
    if node is None:
        return None
    if safe(node.get_role) == role and one_line(safe(node.get_name, "")) == name:
        return node
    for child in children(node):
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def menu_command(window, menu, command):
    """A command of a menu of the window's menu bar."""
    bar = find_role(window, ROLE.MENU_BAR)
    title = next((c for c in children(bar) if one_line(safe(c.get_name, "")) == menu), None) if bar else None
    return find(find_role(title, ROLE.POPUP_MENU), ROLE.MENU_ITEM, command)


def find_role(node, role):
    """The first node under node with this role."""
    if node is None:
        return None
    if safe(node.get_role) == role:
        return node
    for child in children(node):
        found = find_role(child, role)
        if found is not None:
            return found
    return None


def press(node, what):
    """Does the node's first action (a button's press, a menu command's trigger)."""
    if node is None:
        problems.append(f"{what}: nothing to press")
        return False
    if (safe(lambda: Atspi.Action.get_n_actions(node), 0) or 0) < 1:
        problems.append(f"{what}: cannot be pressed")
        return False
    Atspi.Action.do_action(node, 0)
    pump(0.3)
    return True


def gone(app, name):
    return lambda: window_named(app, name)() is None


def on_event(event):
    source = event.source
    if source is None or safe(source.get_role) != ROLE.NOTIFICATION:
        return
    if event.type.startswith("object:state-changed:showing") and event.detail1:
        heard.append(one_line(safe(source.get_name, "")))


def end(program):
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def check_heard_once(lines):
    """Each status is heard once, the first one included."""
    if not lines or not lines[0].startswith("Connecting to"):
        problems.append(f"the first status heard is not \"Connecting to ...\": {lines[:1]}")
    for earlier, later in zip(lines, lines[1:]):
        if earlier == later:
            problems.append(f"heard twice in a row: \"{later}\"")


def other_window(app, main_window):
    """A box or dialog the program shows besides its window."""
    return lambda: next((w for w in windows(app) if has_state(w, Atspi.StateType.SHOWING)
                         and one_line(safe(w.get_name, "")) != one_line(safe(main_window.get_name, ""))), None)


def open_and_close(app, opener, title, button, tree):
    """Opens a box with opener, lists its stops, and closes it with button."""
    opener()
    box = wait_for(f"the box \"{title}\"", 20, window_named(app, title))
    if box is None:
        return
    check_window(box, tree)
    press(find(box, ROLE.PUSH_BUTTON, button), f"{button} of \"{title}\"")
    wait_for(f"\"{title}\" closing", 10, gone(app, title))


def start_reader(args, port, state, cut=None):
    command = [args.sim, "--port", port, "--family", "HQ", "--version", "1.50", "--state", state]
    if cut:
        command += ["--cut-at", cut]
    reader = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    end_by = time.monotonic() + 10
    while not os.path.exists(port) and time.monotonic() < end_by:
        time.sleep(0.05)
    if not os.path.exists(port):
        problems.append(f"the simulated reader on {port} did not start")
    return reader


def interrupted_update(args):
    """A second reader, cut in the upload: the failure, the quit question and the choice."""
    port = os.path.join(args.work, "reader2")
    state = os.path.join(args.work, "reader2.json")
    reader = start_reader(args, port, state, cut="write:20")
    command = [args.program, "--work-folder", os.path.join(args.work, "work2"), "--port", port,
               "--web-host", "http://127.0.0.1:9"]
    log = open(os.path.join(args.work, "window2.txt"), "w")
    program = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
    try:
        app = wait_for("the second updater on the accessibility bus", 30, lambda: next(
            (a for a in children(Atspi.get_desktop(0)) if safe(a.get_process_id) == program.pid), None))
        if app is None:
            return
        app.set_cache_mask(Atspi.Cache.NONE)
        warning = wait_for("the second data-erase warning", 20, window_named(app, "Data Erase Warning"))
        if warning is not None:
            press(find(warning, ROLE.PUSH_BUTTON, "OK"), "its OK")
            wait_for("the warning closing", 10, gone(app, "Data Erase Warning"))
        main_window = wait_for("the second window", 20, window_named(app, "Hendle Firmware Updater"))
        if main_window is None:
            return
        pump(1.0)
        press(find(main_window, ROLE.PUSH_BUTTON, "Start"), "Start on the second reader")
        failure = wait_for("the cut update's message", 120, other_window(app, main_window))
        if failure is None:
            return
        title = one_line(safe(failure.get_name, ""))
        check_window(failure, args.tree)
        press(find(failure, ROLE.PUSH_BUTTON, "OK"), f"OK of \"{title}\"")
        wait_for(f"\"{title}\" closing", 10, gone(app, title))
        reader.wait(10)

        open_and_close(app, lambda: press(menu_command(main_window, "File", "Exit"), "the menu command Exit"),
                       "Quit Without Finishing?", "Cancel", args.tree)

        # Powered up again, the reader waits in its loader: whose update it is, the operator says.
        reader = start_reader(args, port, state)
        pump(1.0)
        finish = wait_for("Finish Update or Start", 20, lambda: find(main_window, ROLE.PUSH_BUTTON, "Finish Update")
                          or find(main_window, ROLE.PUSH_BUTTON, "Start"))
        press(finish, "Finish Update")
        choice = wait_for("the choice of whose update it is", 30, other_window(app, main_window))
        if choice is None:
            return
        check_window(choice, args.tree)
        rows = [n for n in all_nodes(choice) if safe(n.get_role) in (ROLE.LIST_ITEM, ROLE.CHECK_BOX, ROLE.RADIO_BUTTON)]
        if not rows:
            problems.append("the choice shows no rows a reader can choose")
            return
        choose(rows[0])
        press(find(choice, ROLE.PUSH_BUTTON, "OK"), "OK of the choice")
        heard.clear()
        wait_for("the finished update told to the readers", 120,
                 lambda: any(line.startswith("Successfully updated") for line in heard))
    finally:
        end(program)
        log.close()
        if reader.poll() is None:
            end(reader)


def all_nodes(node):
    yield node
    for child in children(node):
        yield from all_nodes(child)


def choose(row):
    """Ticks a row of the choice with a reader's own action on it (its toggle)."""
    count = safe(lambda: Atspi.Action.get_n_actions(row), 0) or 0
    names = [(safe(lambda i=i: Atspi.Action.get_action_name(row, i), "") or "").lower() for i in range(count)]
    if "toggle" not in names:
        problems.append(f"a row of the choice has no toggle (its actions: {names})")
        return
    Atspi.Action.do_action(row, names.index("toggle"))
    pump(0.5)
    if not has_state(row, Atspi.StateType.CHECKED):
        problems.append("a row of the choice toggled by a reader is not shown chosen")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--port", required=True, help="the simulated instrument's port")
    parser.add_argument("--web-host", default="")
    parser.add_argument("--sim", default="", help="hendle-sim, for the interrupted update")
    parser.add_argument("--tree", action="store_true", help="print every node of each window")
    args = parser.parse_args()

    Atspi.init()
    caption = "Hendle Firmware Updater"
    command = [args.program, "--work-folder", os.path.join(args.work, "work"), "--port", args.port]
    # Without a service the version check at start-up fails at once and says nothing.
    command += ["--web-host", args.web_host or "http://127.0.0.1:9"]
    # Listening from the start: the program reads which events are wanted when it joins the bus.
    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:showing")
    log = open(os.path.join(args.work, "window.txt"), "w")
    program = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
    try:
        app = wait_for("the updater on the accessibility bus", 30, lambda: next(
            (a for a in children(Atspi.get_desktop(0)) if safe(a.get_process_id) == program.pid), None))
        if app is None:
            return
        # Names change as the windows change: read them from the program each time.
        app.set_cache_mask(Atspi.Cache.NONE)

        warning = wait_for("the data-erase warning", 20, window_named(app, "Data Erase Warning"))
        if warning is not None:
            check_window(warning, args.tree)
            press(find(warning, ROLE.PUSH_BUTTON, "OK"), "its OK")
            wait_for("the warning closing", 10, gone(app, "Data Erase Warning"))
        main_window = wait_for("the window", 10, window_named(app, caption))
        if main_window is None:
            return
        pump(1.0)
        check_window(main_window, args.tree)

        # Each of these opens from its menu command and closes with its button.
        for menu, command_name, title, close in (("Help", "Help", "Help", "OK"),
                                                 ("Help", "Show Log", "Diagnostic Log", "Close"),
                                                 ("File", "Update History...", "Update History", "Close")):
            press(menu_command(main_window, menu, command_name), f"the menu command {command_name}")
            opened = wait_for(f"the window \"{title}\"", 10, window_named(app, title))
            if opened is None:
                continue
            check_window(opened, args.tree)
            press(find(opened, ROLE.PUSH_BUTTON, close), f"{close} of \"{title}\"")
            wait_for(f"\"{title}\" closing", 10, gone(app, title))

        # The update: its statuses are told to the readers, up to its success. A reader reads the
        # line when it gets to the event, so a quick step may be heard as the status after it.
        heard.clear()
        press(find(main_window, ROLE.PUSH_BUTTON, "Start"), "Start")
        wait_for("the update's success told to the readers", 120,
                 lambda: any(line.startswith("Successfully updated") for line in heard))
        pump(0.5)
        print("== the status line, as the readers were told it while the update ran:")
        for line in heard:
            print(f"  notification \"{line}\"")
        for box in windows(app):
            if has_state(box, Atspi.StateType.SHOWING) and box is not main_window:
                problems.append(f"the update asked or told something: \"{one_line(safe(box.get_name, ''))}\"")
        check_heard_once(heard)

        # The reader is on the new version now: Start asks before loading it again.
        open_and_close(app, lambda: press(find(main_window, ROLE.PUSH_BUTTON, "Start"), "Start again"),
                       "Update Again?", "Cancel", args.tree)

        # Last: it has no button that closes it.
        if args.web_host:
            press(menu_command(main_window, "Help", "Send Feedback to Velmora..."), "the feedback command")
            form = wait_for("the feedback form", 20, window_named(app, "Send Feedback to Velmora"))
            if form is not None:
                check_window(form, args.tree)
    finally:
        end(program)
        log.close()
    if args.sim:
        interrupted_update(args)
    listener.deregister("object:state-changed:showing")

    if problems:
        print("== missing:")
        for p in problems:
            print(f"  {p}")


if __name__ == "__main__":
    main()
    sys.exit(1 if problems else 0)
