#!/usr/bin/python3
"""Reads the Watch window of the real program, started as
`fathomer --watch 127.0.0.1 127.0.0.2`, through the desktop's accessibility
stack on a private X server and session bus (as read.py does): the legend
must read row by row, each row's first cell as the whole row in words, and
Pause must be a button a screen reader can press.

    watch.py FATHOMER
Exits 77 (skipped) when a tool it needs is missing or ICMP echoes are not
permitted here.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import read  # noqa: E402  the same private desktop and client

HOSTS = ["127.0.0.1", "127.0.0.2"]


def row_of(Atspi, legend, row):
    return [Atspi.Table.get_accessible_at(legend, row, c).get_name()
            for c in range(Atspi.Table.get_n_columns(legend))]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    read.check_tools()
    if os.environ.get(read.SESSION_MARK) != "1":
        # A runtime folder of its own, where the AT-SPI bus puts its socket.
        runtime = tempfile.mkdtemp(prefix="fathomer-atspi-")
        env = dict(os.environ, **{read.SESSION_MARK: "1"}, XDG_RUNTIME_DIR=runtime)
        os.execvpe("dbus-run-session",
                   ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                    sys.argv[1]], env)

    Atspi, GLib = read.client_library()
    xvfb, display = read.start_x_server()
    window = None
    try:
        reader = read.Reader(Atspi, GLib)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        window = reader.process = subprocess.Popen(
            [sys.argv[1], "--watch"] + HOSTS + ["--interval", "0.2"], env=env)

        def app():
            # Any other program on the bus may go while it is read.
            desktop = Atspi.get_desktop(0)
            for a in reader.children(desktop):
                try:
                    if reader.window(a, "Watch") is not None:
                        return a
                except GLib.Error:
                    continue
            return None

        found = reader.wait_for("the program on the accessibility bus", app)
        found.set_cache_mask(Atspi.Cache.NONE)
        watch = reader.wait_for("the Watch window", lambda: reader.window(found, "Watch"))
        # The state line reads as what it shows.
        state = reader.wait_for("the watch under way", lambda: next(
            (n for n in reader.descendants(watch)
             if n.get_role() == Atspi.Role.LABEL and
             (n.get_name() == "Watching" or n.get_name().startswith("Nothing to watch"))),
            None))
        if state.get_name().startswith("Nothing to watch"):
            read.skip(state.get_name())
        legend = reader.wait_for("the legend", lambda: reader.find(watch, "Legend"))
        reader.check("the legend's role", legend.get_role(), Atspi.Role.TABLE)
        reader.check("the legend's rows", Atspi.Table.get_n_rows(legend), len(HOSTS))
        reader.check("the legend's columns",
                     [Atspi.Table.get_column_description(legend, c)
                      for c in range(Atspi.Table.get_n_columns(legend))],
                     ["Host", "Last", "Mean", "Min", "Max", "Jitter", "Loss"])
        for i, host in enumerate(HOSTS):
            want = "%s: last 0 ms, mean 0 ms, min 0 ms, max 0 ms, jitter 0 ms, loss 0 %%" % host
            try:
                reader.wait_for("row %d read as %r" % (i, want),
                                lambda: row_of(Atspi, legend, i)[0] == want)
            except RuntimeError:
                reader.check("row %d" % i, row_of(Atspi, legend, i)[0], want)
            reader.check("row %d's last cell" % i, row_of(Atspi, legend, i)[-1], "Loss 0 %")

        reader.press(reader.field(watch, "Pause"))
        try:
            reader.wait_for("the watch paused", lambda: state.get_name() == "Paused")
        except RuntimeError:
            reader.check("the state after Pause", state.get_name(), "Paused")
        reader.check("Pause's new name", reader.find(watch, "Resume") is not None, True)

        if reader.failures:
            print("FAIL:\n  " + "\n  ".join(reader.failures))
            return 1
        print("PASS: the legend reads row by row, each row as its host and figures in words, "
              "and Pause is pressed as a screen reader presses it")
        return 0
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        read.end(window, xvfb)
        runtime = os.environ.get("XDG_RUNTIME_DIR", "")
        if os.path.basename(runtime).startswith("fathomer-atspi-"):
            shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
