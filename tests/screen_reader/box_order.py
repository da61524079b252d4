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
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from read import (SESSION_MARK, WAIT_S, Reader, check_tools, client_library,  # noqa: E402
                  end, start_x_server)

APP_NAME = "fathomer-screen-reader-boxes"
WALK_URL = "http://boxes.example/"
HOSTS = 60  # b0.example ... b59.example, as the window's page lists them
UNRESOLVED = [i for i in range(HOSTS) if i % 6 == 5]  # each of these opens a box
TOLD = ("Host Name", "IPAddress", "Results", "Average", "History: hosts", "History: averages")


def address_of(i):
    return "10.2.0.%d" % (i + 1)


def rows_before(i):
    """The history rows at host i's turn: the hosts before it that resolve."""
    return i - len([u for u in UNRESOLVED if u < i])


class BoxReader(Reader):
    def __init__(self, Atspi, GLib):
        super().__init__(Atspi, GLib)
        # Every event as it came, in the bus's order: (type, source name,
        # whether the source is a box, detail1, text inserted or removed).
        self.heard = []
        self.order = Atspi.EventListener.new(self.on_ordered)
        for kind in ("object:text-changed", "object:children-changed",
                     "object:state-changed:showing"):
            self.order.register(kind)

    def on_ordered(self, event):
        try:
            source = event.source
            name = source.get_name()
            box = source.get_role() == self.Atspi.Role.ALERT
        except self.GLib.Error:
            name, box = None, False
        text = event.any_data if isinstance(event.any_data, str) else None
        self.heard.append((event.type, name, box, event.detail1, text))

    def app(self):
        for app in self.children(self.Atspi.get_desktop(0)):
            if app.get_name() == APP_NAME:
                return app
        return None

    def box_shown(self, since):
        """The index in `heard` of the first box shown at `since` or later."""
        for k in range(since, len(self.heard)):
            kind, _, box, detail, _ = self.heard[k]
            if box and kind == "object:state-changed:showing" and detail == 1:
                return k
        return None

    def open_boxes(self, app):
        return [n for n in self.children(app) if n.get_role() == self.Atspi.Role.ALERT]

    def box_host(self, box):
        """The host a box of the walk is about."""
        for node in self.descendants(box):
            said = re.match(r'The page links to "([^"]*)"', node.get_name())
            if said:
                return said.group(1)
        return None

    def last_inserted(self, name, before):
        for kind, source, _, _, text in reversed(self.heard[:before]):
            if source == name and kind == "object:text-changed:insert":
                return text
        return None

    def boxes(self, main, app):
        self.Atspi.EditableText.set_text_contents(self.field(main, "Linking URL"), WALK_URL)
        hosts = self.field(main, "History: hosts")
        host_name = self.field(main, "Host Name")
        self.pump()
        self.heard.clear()
        self.press(self.field(main, "Ping all links"))
        since = 0
        for turn in UNRESOLVED:
            want = "b%d.example" % turn
            shown = self.wait_for("the box of %s" % want, lambda: self.box_shown(since))
            since = shown + 1
            box = self.wait_for("the box of %s on the bus" % want,
                                lambda: next((b for b in self.open_boxes(app)
                                              if self.box_host(b) == want), None))
            # Told before the box was shown.
            self.check("Host Name told before the box of %s" % want,
                       self.last_inserted("Host Name", shown), want)
            self.check("IPAddress told before the box of %s" % want,
                       self.last_inserted("IPAddress", shown), address_of(turn - 1))
            # What the window reads while the box is up, and that nothing of
            # it changes meanwhile: all of the turn came before the box.
            self.check("Host Name under the box of %s" % want, self.text(host_name), want)
            self.check("the rows under the box of %s" % want, hosts.get_child_count(),
                       rows_before(turn))
            time.sleep(0.2)
            self.pump()
            late = sorted({source for kind, source, box_event, _, _ in self.heard[shown:]
                           if not box_event and source in TOLD and
                           kind.startswith(("object:text-changed", "object:children-changed"))})
            self.check("the window's changes told while the box of %s was up" % want, late, [])
            self.press(self.find(box, "OK", self.Atspi.Role.PUSH_BUTTON))
        self.wait_for("the walk's end", lambda: main.get_name() == "Fathomer")
        self.check("the rows at the end", hosts.get_child_count(), rows_before(HOSTS))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    check_tools()
    if os.environ.get(SESSION_MARK) != "1":
        env = dict(os.environ, **{SESSION_MARK: "1"})
        os.execvpe("dbus-run-session",
                   ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                    sys.argv[1]], env)

    Atspi, GLib = client_library()
    xvfb, display = start_x_server()
    window = None
    try:
        reader = BoxReader(Atspi, GLib)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if "ASAN_OPTIONS" in env:
            # As in read.py: libxkbcommon-x11's strndup of a name that is not
            # NUL-terminated but no longer than the bound.
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        window = reader.process = subprocess.Popen([sys.argv[1]], env=env)
        app = reader.wait_for("the window on the accessibility bus", reader.app)
        app.set_cache_mask(Atspi.Cache.NONE)
        main_window = reader.wait_for("the main window", lambda: reader.window(app, "Fathomer"))
        reader.boxes(main_window, app)
        if reader.failures:
            print("FAIL:\n  " + "\n  ".join(reader.failures))
            return 1
        print("PASS: each of the walk's %d boxes was shown after the window told its turn "
              "(Host Name, IPAddress, the rows), and nothing of the window changed under it"
              % len(UNRESOLVED))
        return 0
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        end(window, xvfb)


if __name__ == "__main__":
    sys.exit(main())
