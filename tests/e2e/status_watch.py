#!/usr/bin/env python3
"""Reads the program's status line through the accessibility bus, as a screen
reader would, and writes each new text as one line "<seconds> <text>" on
standard output, the seconds on the monotonic clock (the test's steady clock).

    status_watch.py PROGRAM_NAME PREFIX...

The status line is the label whose text starts with one of the prefixes; the
watch runs until it is stopped."""
import sys
import time

from atspi_session import Atspi, applications, walk

POLL_SECONDS = 0.05


def find_status_label(program, prefixes):
    for application in applications(program):
        for node in walk(application):
            try:
                if node.get_role() != Atspi.Role.LABEL:
                    continue
                if node.get_name().startswith(prefixes):
                    return node
            except Exception:
                continue
    return None


def main():
    program = sys.argv[1]
    prefixes = tuple(sys.argv[2:])
    label = None
    last = None
    while True:
        text = None
        if label is not None:
            try:
                text = label.get_name()
            except Exception:
                label = None
        if label is None:
            label = find_status_label(program, prefixes)
            if label is not None:
                text = label.get_name()
        if text is not None:
            # A text too long for the line is wrapped at its blanks.
            text = text.replace("\n", " ")
        if text is not None and text != last:
            print(f"{time.monotonic():.3f} {text}", flush=True)
            last = text
        time.sleep(POLL_SECONDS)


if __name__ == "__main__":
    main()
