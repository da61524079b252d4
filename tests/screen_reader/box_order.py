#!/usr/bin/python3
"""Hears the message boxes of Ping all links as a screen reader does, through
the desktop's accessibility stack (as read.py sets it up): a box opens only
once the window has told its turn. Before each box's window is shown, the
events that tell Host Name (the host the box is about), IPAddress (the host
before it) and the rows of the hosts before it must have come, in that order
on the bus; while the box is up nothing more of the window may change, and
the window then reads as that turn. The box is closed with OK and the walk
goes on to the next.

    box_order.py WINDOW_PROGRAM
Exits 77 (skipped) when a tool it needs is missing.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from read import run_reading  # noqa: E402

WALK_URL = "http://boxes.example/"
HOSTS = 60  # b0.example ... b59.example, as the window's page lists them
UNRESOLVED = [i for i in range(HOSTS) if i % 6 == 5]  # each of these opens a box
# The window's fields and lists, none of which may change under a box.
TOLD = ("Host Name", "IPAddress", "Results", "Average", "History: hosts", "History: averages")


def address_of(i):
    return "10.2.0.%d" % (i + 1)


def rows_before(i):
    """The history rows at host i's turn: the hosts before it that resolve."""
    return i - len([u for u in UNRESOLVED if u < i])


class Hearing:
    """Every event as it came, in the bus's order: (type, source name,
    whether the source is a box, detail1, the text inserted or removed)."""

    def __init__(self, reader):
        self.reader = reader
        self.heard = []
        self.listener = reader.Atspi.EventListener.new(self.on_event)
        for kind in ("object:text-changed", "object:children-changed",
                     "object:state-changed:showing"):
            self.listener.register(kind)

    def on_event(self, event):
        try:
            name = event.source.get_name()
            box = event.source.get_role() == self.reader.Atspi.Role.ALERT
        except self.reader.GLib.Error:
            name, box = None, False
        text = event.any_data if isinstance(event.any_data, str) else None
        self.heard.append((event.type, name, box, event.detail1, text))

    def box_shown(self, since):
        """The index of the first box shown at `since` or later."""
        for k in range(since, len(self.heard)):
            kind, _, box, detail, _ = self.heard[k]
            if box and kind == "object:state-changed:showing" and detail == 1:
                return k
        return None

    def last_inserted(self, name, before):
        for kind, source, _, _, text in reversed(self.heard[:before]):
            if source == name and kind == "object:text-changed:insert":
                return text
        return None

    def window_told_since(self, since):
        """The window's fields and lists told changed since `since`."""
        return sorted({source for kind, source, box, _, _ in self.heard[since:]
                       if not box and source in TOLD and
                       kind.startswith(("object:text-changed", "object:children-changed"))})


def box_host(reader, box):
    """The host a box of the walk is about."""
    for node in reader.descendants(box):
        said = re.match(r'The page links to "([^"]*)"', node.get_name())
        if said:
            return said.group(1)
    return None


def read_boxes(reader):
    Atspi = reader.Atspi
    app = reader.wait_for("the window on the accessibility bus", reader.app)
    app.set_cache_mask(Atspi.Cache.NONE)
    main = reader.wait_for("the main window", lambda: reader.window(app, "Fathomer"))
    Atspi.EditableText.set_text_contents(reader.field(main, "Linking URL"), WALK_URL)
    hosts = reader.field(main, "History: hosts")
    host_name = reader.field(main, "Host Name")
    hearing = Hearing(reader)
    reader.pump()
    hearing.heard.clear()
    reader.press(reader.field(main, "Ping all links"))
    since = 0
    for turn in UNRESOLVED:
        want = "b%d.example" % turn
        shown = reader.wait_for("the box of %s" % want, lambda: hearing.box_shown(since))
        since = shown + 1
        box = reader.wait_for("the box of %s on the bus" % want,
                              lambda: next((n for n in reader.children(app)
                                            if n.get_role() == Atspi.Role.ALERT and
                                            box_host(reader, n) == want), None))
        # Told before the box was shown.
        reader.check("Host Name told before the box of %s" % want,
                     hearing.last_inserted("Host Name", shown), want)
        reader.check("IPAddress told before the box of %s" % want,
                     hearing.last_inserted("IPAddress", shown), address_of(turn - 1))
        # What the window reads while the box is up, and that nothing of it
        # changes meanwhile: all of the turn came before the box.
        reader.check("Host Name under the box of %s" % want, reader.text(host_name), want)
        reader.check("the rows under the box of %s" % want, hosts.get_child_count(),
                     rows_before(turn))
        time.sleep(0.2)
        reader.pump()
        reader.check("the window's changes told while the box of %s was up" % want,
                     hearing.window_told_since(shown), [])
        reader.press(reader.find(box, "OK", Atspi.Role.PUSH_BUTTON))
    reader.wait_for("the walk's end", lambda: main.get_name() == "Fathomer")
    reader.check("the rows at the end", hosts.get_child_count(), rows_before(HOSTS))


def main():
    return run_reading(__file__, __doc__, [], read_boxes,
                       "each of the walk's %d boxes was shown after the window told its turn "
                       "(Host Name, IPAddress, the rows), and nothing of the window changed "
                       "under it" % len(UNRESOLVED))


if __name__ == "__main__":
    sys.exit(main())
