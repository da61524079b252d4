#!/usr/bin/python3
"""A tool walks every object of the main window's accessibility tree, the
4,000 rows of each history list included, while Ping all links runs: the
window must keep answering all the while, as the desktop's accessibility
stack carries it (the window on a private X server and session bus, read
through at-spi2-core as read.py reads it).

The walk is the generic one of tools that look for something in a window
(pyatspi's findAllDescendants, dogtail): every object's child count, each
child by its index, its role, name and states, depth first into every
child, whatever the states say. Every row it passes must read as the row
in its place. Before it, the user moves to a row near the end with the
keys: the row focused must be told with its place and the list's count,
from which Orca says "row N of M", and that row's object must still read
as its own once every other row has been walked. Now and then during the walk, as a screen reader would, it
asks each list for its rows: they must be counted (as children and as table
rows, the rows the walk has added since included), and the first, the
4,000th and the last row must be reachable by their place and read as
theirs. The walk of the page must go on meanwhile, and its end be
announced. Nothing here times anything.

    walk_tree.py WINDOW_PROGRAM
Exits 77 (skipped) when a tool it needs is missing.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from read import WALK_HOSTS, WALK_URL, run_reading  # noqa: E402

OLD_ROWS = 4000
LISTS = ("History: hosts", "History: averages")


def old_reading(row):
    return "old%d.example, %d ms" % (row, row % 300 + 1)


class TreeWalk:
    def __init__(self, reader, lists):
        self.reader = reader
        self.Atspi = reader.Atspi
        self.lists = lists  # the list objects, by name
        self.visited = 0
        self.next_look = 1
        self.counts = []  # the rows counted at each look, in order
        self.failures = reader.failures

    def walk(self, node, list_name=None):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                self.failures.append("child %d of %r is missing" % (i, node.get_name()))
                continue
            child.get_role()
            name = child.get_name()
            child.get_state_set()
            self.visited += 1
            if list_name is not None:
                self.check_row(list_name, i, name)
            if self.visited >= self.next_look:
                self.look()
                self.next_look = self.visited * 2 if self.visited < 1000 else self.visited + 1000
            self.walk(child, name if name in LISTS and list_name is None else None)

    def check_row(self, list_name, row, name):
        if row < OLD_ROWS:
            want = old_reading(row)
        elif row - OLD_ROWS < len(WALK_HOSTS):
            want = WALK_HOSTS[row - OLD_ROWS] + ", "
        else:
            self.failures.append("%s has a row %d past the page's hosts" % (list_name, row))
            return
        if not name.startswith(want):
            self.failures.append("%s row %d read %r, want %r" % (list_name, row, name, want))

    def look(self):
        """What a screen reader asks of each list while the walk goes on."""
        self.reader.pump()
        looked = []
        for list_name, rows in self.lists.items():
            count = rows.get_child_count()
            table_rows = self.Atspi.Table.get_n_rows(rows)
            looked.append(count)
            if not OLD_ROWS <= count <= OLD_ROWS + len(WALK_HOSTS) or table_rows != count:
                self.failures.append("%s counts %d children and %d table rows"
                                     % (list_name, count, table_rows))
                continue
            for row in (0, OLD_ROWS - 1, count - 1):
                by_index = rows.get_child_at_index(row)
                by_place = self.Atspi.Table.get_accessible_at(rows, row, 0)
                for how, found in (("child", by_index), ("table cell", by_place)):
                    if found is None:
                        self.failures.append("%s has no %s %d" % (list_name, how, row))
                    else:
                        self.check_row(list_name, row, found.get_name())
        self.counts.append(min(looked))


def focus_a_row(reader, rows, row):
    """Moves the focus, as a user does with the keys, to `row` of `rows`,
    the last row's but two, and returns the row's object as told."""
    Atspi = reader.Atspi
    told = []

    def on_focus(event):
        if event.detail1 == 1:
            told.append(event.source)

    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    Atspi.Component.grab_focus(rows)
    env = dict(os.environ, DISPLAY=reader.display)
    window = subprocess.run(["xdotool", "search", "--name", "^Fathomer$"], env=env,
                            capture_output=True, text=True).stdout.split()
    if not window:
        raise RuntimeError("xdotool finds no window named Fathomer")
    subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=env, check=True)
    subprocess.run(["xdotool", "key", "End", "Up", "Up"], env=env, check=True)

    def told_row():
        for source in told:
            if source.get_role() == Atspi.Role.LIST_ITEM and \
                    source.get_name() == old_reading(row):
                return source
        return None

    try:
        focused = reader.wait_for("the focus on row %d" % row, told_row)
    finally:
        listener.deregister("object:state-changed:focused")
    # What Orca says "row N of M" from, for a list of more than 100 rows.
    place = (focused.get_index_in_parent(), focused.get_parent().get_child_count())
    if place != (row, OLD_ROWS):
        reader.failures.append("the focused row is told at %r of its list, want %r"
                               % (place, (row, OLD_ROWS)))
    return focused


def walk_while_the_page_is_walked(reader):
    Atspi = reader.Atspi
    app = reader.wait_for("the window on the accessibility bus", reader.app)
    app.set_cache_mask(Atspi.Cache.NONE)
    main_window = reader.wait_for("the main window", lambda: reader.window(app, "Fathomer"))
    lists = {name: reader.field(main_window, name) for name in LISTS}
    reader.wait_for("the history's rows",
                    lambda: all(l.get_child_count() == OLD_ROWS for l in lists.values()))
    focused = focus_a_row(reader, lists[LISTS[0]], OLD_ROWS - 3)

    Atspi.EditableText.set_text_contents(reader.field(main_window, "Linking URL"), WALK_URL)
    reader.announced.clear()
    reader.press(reader.field(main_window, "Ping all links"))
    walk = TreeWalk(reader, lists)
    walk.walk(app)
    walk.look()
    print("the tree walk: %d objects, %d looks at the lists, rows counted %s"
          % (walk.visited, len(walk.counts), walk.counts))
    if walk.visited < 2 * OLD_ROWS:
        reader.failures.append("the walk passed only %d objects" % walk.visited)
    if len(set(walk.counts)) < 2:
        reader.failures.append("the page's walk added no row while the tree was walked "
                               "(rows counted %s)" % walk.counts)
    try:
        still = (focused.get_name(), focused.get_index_in_parent())
    except reader.GLib.Error as e:
        still = e.message
    if still != (old_reading(OLD_ROWS - 3), OLD_ROWS - 3):
        reader.failures.append("after the walk the focused row reads %r" % (still,))
    reader.wait_for_announcement("Ping all links done: %d hosts" % len(WALK_HOSTS))
    walk.look()
    if walk.counts[-1] != OLD_ROWS + len(WALK_HOSTS):
        reader.failures.append("after the page's walk the lists count %d rows" % walk.counts[-1])


def main():
    if len(sys.argv) == 2 and not shutil.which("xdotool"):
        print("SKIP: xdotool is missing; scripts/install-deps --test installs it")
        return 77
    return run_reading(__file__, __doc__, ["--history", str(OLD_ROWS)],
                       walk_while_the_page_is_walked,
                       "while every object of the window was walked, the page's walk went on "
                       "to its end and every row read, counted and reached by its place as its "
                       "own")


if __name__ == "__main__":
    sys.exit(main())
