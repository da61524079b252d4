#!/usr/bin/python3
"""An assistive tool's walk of the accessibility tree of a window with a
long history: how long it keeps the window from answering.

  bench/tree_walk.py BUILD [ROWS]

BUILD is a build folder of the benchmarks (build/bench). On a private X
server (Xvfb) and a private session bus (dbus-run-session, on which the
AT-SPI bus and registry start), bench's tree_walk_window shows the main
window over fake services with ROWS history rows (4,000 unless given) and
the accessibility bridge on, and this script, as an AT-SPI client through
libatspi, walks its whole tree REPS times (5 unless set).

The walk is the generic one of tools that look for something in a window
without knowing it (a dialog, a control by name: pyatspi's
findAllDescendants, dogtail, Accerciser's tree): from the application down,
every object's child count, each child by its index, and each child's role,
name and states, depth first into every child. It ignores the states it
reads, as those tools do, so a list that says it manages its descendants
is walked like any other; a walk that honours that state (Orca's) is timed
beside it for comparison.

For each walk the window reports the longest its event loop went without
running a 10 ms timer (what a user waits at worst for a key or a paint),
and its CPU in the walk's span (every thread); the script reports the
walk's wall time and the objects it visited. Each line printed is one row
of bench/run's table, tab-separated: what, Fathomer, peer, ratio, target,
verdict. Progress goes to stderr.
"""

import collections
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simulated import say, row, spread, verdict  # noqa: E402

REPS = int(os.environ.get("REPS", "5"))
SESSION_MARK = "FATHOMER_TREE_WALK_SESSION"
APP_NAME = "fathomer-tree-walk-window"
TARGET_MS = 100
READER = "--reader"
READ_EVERY_S = 0.02
SETTLE_S = 0.3  # for what the window does after a span's work


def start_x_server():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
         "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class Walker:
    def __init__(self, Atspi):
        self.Atspi = Atspi
        self.manages = Atspi.StateType.MANAGES_DESCENDANTS

    def app(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == APP_NAME:
                return app
        return None

    def walk(self, node, honour_managed):
        """Objects visited under `node`."""
        seen = 0
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            child.get_role()
            child.get_name()
            states = child.get_state_set()
            seen += 1
            if honour_managed and states.contains(self.manages):
                continue
            seen += self.walk(child, honour_managed)
        return seen


class Window:
    """tree_walk_window, driven through its standard input."""

    def __init__(self, program, rows, env):
        self.process = subprocess.Popen([program, str(rows)], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the window did not start")

    def say(self, *commands):
        for command in commands:
            self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def span(self, work):
        """The window's figures over `work()` and the window's settling after
        it, with what `work()` gives."""
        self.say("start")
        figures = work()
        time.sleep(SETTLE_S)
        self.say("stop")
        figures.update(json.loads(self.process.stdout.readline()))
        return figures


def find(walker, node, name):
    """The object named `name` under `node`, walking as a screen reader does."""
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        if child.get_name() == name:
            return child
        if not child.get_state_set().contains(walker.manages):
            found = find(walker, child, name)
            if found is not None:
                return found
    return None


def reader():
    """Another AT-SPI client, as a screen reader beside the walking tool: it
    reads the window's caption and its Average field every READ_EVERY_S and
    at each line of its standard input prints, on one line of JSON, the
    longest any read took since the last and how many there were."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    Atspi.init()
    walker = Walker(Atspi)
    app = None
    while app is None:
        time.sleep(0.1)
        app = walker.app()
    app.set_cache_mask(Atspi.Cache.NONE)
    average = find(walker, app, "Average")
    frame = average
    while frame.get_role() != Atspi.Role.FRAME:
        frame = frame.get_parent()
    print("ready", flush=True)
    longest, reads = 0.0, 0
    while True:
        ready, _, _ = select.select([sys.stdin], [], [], READ_EVERY_S)
        if ready:
            if not sys.stdin.readline():
                return
            print(json.dumps({"longest_read_ms": longest, "reads": reads}), flush=True)
            longest, reads = 0.0, 0
            continue
        started = time.monotonic()
        frame.get_name()
        Atspi.Text.get_text(average, 0, -1)
        longest = max(longest, (time.monotonic() - started) * 1e3)
        reads += 1


def inside(program, rows):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    Atspi.init()
    Atspi.set_timeout(60000, 120000)
    walker = Walker(Atspi)
    heard = collections.Counter()
    listener = Atspi.EventListener.new(lambda event: heard.update([event.type]))
    # What a screen reader listens to, so that the window tells what it
    # would tell one.
    for kind in ("object:children-changed", "object:text-changed", "object:state-changed",
                 "object:property-change", "object:selection-changed", "focus:",
                 "window:activate"):
        listener.register(kind)
    context = GLib.MainContext.default()

    def pump():
        while context.pending():
            context.iteration(False)

    xvfb, display = start_x_server()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = other = None
    try:
        window = Window(program, rows, env)
        deadline = time.monotonic() + 60
        app = None
        while app is None:
            if time.monotonic() > deadline:
                raise RuntimeError("the window did not come up on the accessibility bus")
            time.sleep(0.1)
            app = walker.app()
        other = subprocess.Popen([sys.executable, os.path.abspath(__file__), READER],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if other.stdout.readline().strip() != "ready":
            raise RuntimeError("the other reader did not start")
        runs = {"every object": [], "honouring manages-descendants": []}
        for r in range(REPS):
            # Turns change places each round.
            order = list(runs) if r % 2 == 0 else list(reversed(runs))
            for what in order:
                say(f"{rows:,} rows, a walk of {what}, then a sort and Clear All: round "
                    f"{r + 1} of {REPS}")
                window.say("fill")
                time.sleep(SETTLE_S)
                pump()
                heard.clear()

                def work():
                    started = time.monotonic()
                    seen = walker.walk(app, what != "every object")
                    walked = dict(walk_ms=(time.monotonic() - started) * 1e3, seen=seen)
                    # As a user would, one after the other.
                    window.say("sort")
                    time.sleep(SETTLE_S)
                    window.say("clear")
                    return walked

                other.stdin.write("lap\n")
                other.stdin.flush()
                other.stdout.readline()
                figures = window.span(work)
                other.stdin.write("lap\n")
                other.stdin.flush()
                figures.update(json.loads(other.stdout.readline()))
                pump()
                figures["heard"] = sum(heard.values())
                say(f"  {figures}")
                runs[what].append(figures)
        other.stdin.close()
        other.wait(timeout=30)
        window.say("quit")
        window.process.wait(timeout=30)
    finally:
        if other is not None:
            other.kill()
        if window is not None:
            window.process.kill()
        xvfb.kill()
        xvfb.wait()
    report(runs, rows)


def report(runs, rows):
    for what, figures in runs.items():
        stalls = [r["longest_stall_ms"] for r in figures]
        row(f"a walk of {what} of the window with {rows:,} history rows, then a sort and "
            "Clear All: the longest the window does not answer",
            spread(stalls, "ms"), "-", "-", f"< {TARGET_MS} ms",
            verdict([s < TARGET_MS for s in stalls]))
        reads = [r["longest_read_ms"] for r in figures]
        row("  the same: the longest another reader waits for the caption and a field",
            spread(reads, "ms"), "-", "-", f"< {TARGET_MS} ms",
            verdict([t < TARGET_MS for t in reads]))
        row("  the same: window CPU, the walk's wall time, objects walked, events heard",
            spread([r["cpu_ms"] / 1e3 for r in figures], "s CPU"),
            spread([r["walk_ms"] / 1e3 for r in figures], "s wall"),
            f"{statistics.median(r['seen'] for r in figures):.0f} objects",
            f"{statistics.median(r['heard'] for r in figures):.0f} events", "")


def rows_only(command, env):
    """Runs `command`, passing on to standard output only the table's rows
    it prints (the services the session bus starts print there too), the
    rest to standard error; returns its exit status."""
    run = subprocess.run(command, env=env, stdout=subprocess.PIPE, text=True)
    for line in run.stdout.splitlines():
        print(line, file=sys.stdout if "\t" in line else sys.stderr, flush=True)
    return run.returncode


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == READER:
        reader()
        return
    build = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    for tool in ("Xvfb", "dbus-run-session"):
        if not shutil.which(tool):
            row("a walk of the accessibility tree", "-", "-", "-", "-", f"SKIP (no {tool})")
            return
    if os.environ.get(SESSION_MARK) != "1":
        env = dict(os.environ, **{SESSION_MARK: "1"})
        sys.exit(rows_only(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)]
                           + sys.argv[1:], env))
    inside(os.environ.get("WINDOW", os.path.join(build, "bench", "tree_walk_window")), rows)


if __name__ == "__main__":
    main()
