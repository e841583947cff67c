#!/usr/bin/env python3
"""Finds and works the program's controls through the accessibility bus, as
assistive software would, for a test that drives a window where a click at a
known place is not enough (a dialog laid out from its contents, a list).

    window_controls.py PROGRAM WINDOW locate ROLE NAME
        prints "X Y", the screen centre of the first showing control of that
        role ("push button") and name in the top-level window titled WINDOW
    window_controls.py PROGRAM WINDOW select ORDINAL ITEM
        selects ITEM in the ORDINAL-th (from 1) showing combo box of WINDOW,
        its entries compared without a trailing signal tag ("[SIGNAL]",
        "[no signal]"); prints the entry selected
    window_controls.py PROGRAM WINDOW set-text TEXT
        replaces the text of the focused text field of WINDOW (else of its
        first showing one) with TEXT, as typing it in one go would, without
        the field's completion getting in between the keys

Exits with 1 and a reason on standard error when the window or the control is
not there after a few seconds."""
import re
import sys
import time

from atspi_session import Atspi, applications, walk

WAIT_SECONDS = 5.0
POLL_SECONDS = 0.1
# The tags the dialog puts after an input's name (its signal, a feedback
# mark): the name is what comes before the first of them, as the dialog reads it.
INPUT_TAGS = re.compile(r" \[.*$")


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except Exception:
        return False


def find_window(program, title):
    for application in applications(program):
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            if window is not None and window.get_name() == title and has_state(
                window, Atspi.StateType.SHOWING
            ):
                return window
    return None


def showing(window, role):
    found = []
    for node in walk(window):
        try:
            if node.get_role() == role and has_state(node, Atspi.StateType.SHOWING):
                found.append(node)
        except Exception:
            continue
    return found


def locate(window, role_name, name):
    for node in walk(window):
        try:
            if node.get_role_name() != role_name or node.get_name() != name:
                continue
            if not has_state(node, Atspi.StateType.SHOWING):
                continue
            box = node.get_extents(Atspi.CoordType.SCREEN)
            return f"{box.x + box.width // 2} {box.y + box.height // 2}"
        except Exception:
            continue
    return None


def select(window, ordinal, item):
    combos = showing(window, Atspi.Role.COMBO_BOX)
    if ordinal > len(combos):
        return None
    combo = combos[ordinal - 1]
    # The entries are the items of the combo box's menu, in list order.
    entries = []
    for node in walk(combo):
        if node.get_role() == Atspi.Role.MENU_ITEM:
            entries.append(node.get_name())
    for index, entry in enumerate(entries):
        if INPUT_TAGS.sub("", entry) == item:
            if not combo.select_child(index):
                return None
            return entry
    return None


def set_text(window, text):
    fields = [
        node
        for node in showing(window, Atspi.Role.TEXT)
        if has_state(node, Atspi.StateType.EDITABLE)
    ]
    focused = [node for node in fields if has_state(node, Atspi.StateType.FOCUSED)]
    for field in focused + fields:
        if field.set_text_contents(text):
            return text
    return None


def main():
    program, title, command = sys.argv[1:4]
    arguments = sys.argv[4:]
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        result = None
        window = find_window(program, title)
        if window is not None:
            if command == "locate":
                result = locate(window, arguments[0], arguments[1])
            elif command == "select":
                result = select(window, int(arguments[0]), arguments[1])
            elif command == "set-text":
                result = set_text(window, arguments[0])
            else:
                print(f"unknown command {command}", file=sys.stderr)
                return 2
        if result is not None:
            print(result, flush=True)
            return 0
        if time.monotonic() > deadline:
            what = "no window" if window is None else f"nothing to {command} {arguments} in"
            print(f"{what} \"{title}\" of {program}", file=sys.stderr)
            return 1
        time.sleep(POLL_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
