#!/usr/bin/python3
"""Ping all links through the real window as a screen reader user runs it.

  bench/screen_reader.py BUILD

BUILD is a build folder of the benchmarks (build/bench). In a network
namespace of its own, with a private X server (Xvfb), a private session bus
(dbus-run-session, on which the AT-SPI bus and registry start) and an AT-SPI
client registered for the events a screen reader hears, the window walks a
page of 1,000 and one of 4,000 loopback hosts with the accessibility bridge
on, the same window without it, and `fping -c 5 -q -i 0 -p 10`, taking
turns, REPS rounds. The growth from 1,000 to 4,000 hosts is taken within
each round from the median CPU of GROWTH_RUNS runs of each with the bridge
on: single runs of 1,000 hosts move by a sixth, those of 4,000 by a tenth,
so the least of each would favour the short run (its luckiest run is
further below its typical one) and overstate the growth. The window's
figures are its span from the press of Ping all links to the idle window
(CPU of every thread); fping's its whole process. Each line it prints is one row of bench/run's table, tab-separated:
what, Fathomer, peer, ratio, target, verdict. Progress goes to stderr.
Root is needed for the namespace.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simulated  # noqa: E402
from simulated import say, row, spread, verdict  # noqa: E402
from tree_walk import rows_only, start_x_server  # noqa: E402

REPS = int(os.environ.get("REPS", "5"))
GROWTH_RUNS = int(os.environ.get("GROWTH_RUNS", "5"))
COUNTS = (1000, 4000)
INSIDE = "--inside"

# What a screen reader listens to (Orca registers for these and more).
CLIENT = r"""
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib
import collections
heard = collections.Counter()
def on_event(event):
    heard[event.type] += 1
listener = Atspi.EventListener.new(on_event)
for kind in ("object:children-changed", "object:text-changed", "object:state-changed",
             "object:property-change", "object:selection-changed", "focus:",
             "window:activate"):
    listener.register(kind)
print("ready", flush=True)
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP,
                  lambda *a: (print(dict(heard.most_common(8)), flush=True), sys.exit(0)))
GLib.MainLoop().run()
"""


def window(ns, build, page, bridge):
    os.environ["QT_QPA_PLATFORM"] = "xcb"
    for name in ("QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
        if bridge:
            os.environ[name] = "1"
        else:
            os.environ.pop(name, None)
    return simulated.window(ns, build, page)


def inside(build, ns_name):
    ns = simulated.Namespace.__new__(simulated.Namespace)
    ns.name = ns_name
    xvfb, display = start_x_server()
    os.environ["DISPLAY"] = display
    client = subprocess.Popen([sys.executable, "-c", CLIENT], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        if client.stdout.readline().strip() != "ready":
            raise RuntimeError("the AT-SPI client did not start")
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            pages, hosts = simulated.loopback_files(folder, COUNTS)
            runs = {(count, what): [] for count in COUNTS for what in ("on", "off", "fping")}
            typical = {count: [] for count in COUNTS}
            for r in range(REPS):
                for count in COUNTS:
                    say(f"{count} loopback hosts, bridge on and off, fping: round {r + 1} of "
                        f"{REPS}")
                    # Turns change places each round, so neither side always
                    # runs right after the other.
                    order = ("on", "off") if r % 2 == 0 else ("off", "on")
                    for what in order:
                        runs[(count, what)].append(window(ns, build, pages[count], what == "on"))
                    runs[(count, "fping")].append(
                        simulated.fping(ns, hosts[count], "-i", "0", "-p", "10"))
                more = {count: [runs[(count, "on")][-1]["cpu"]] for count in COUNTS}
                for _ in range(GROWTH_RUNS - 1):
                    for count in COUNTS:
                        more[count].append(window(ns, build, pages[count], True)["cpu"])
                for count in COUNTS:
                    typical[count].append(statistics.median(more[count]))
        client.stdin.close()
        heard = client.stdout.readline().strip()
    finally:
        client.kill()
        xvfb.kill()
        xvfb.wait()
    report(runs, typical, heard)


def report(runs, typical, heard):
    for count in COUNTS:
        on, off, fping = (runs[(count, w)] for w in ("on", "off", "fping"))
        rows = {r["rows"] for r in on + off}
        if rows != {count}:
            row(f"window CPU with a screen reader, {count:,} loopback hosts", "-", "-", "-",
                "<= 1.5x without", f"MISS (rows {sorted(rows)})")
            continue
        ratios = [a["cpu"] / b["cpu"] for a, b in zip(on, off)]
        row(f"window CPU with a screen reader, {count:,} loopback hosts",
            spread([r["cpu"] for r in on]), spread([r["cpu"] for r in off]) + " without",
            f"{statistics.median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f})",
            "<= 1.5x without", verdict([x <= 1.5 for x in ratios]))
        to_fping = [a["cpu"] / b["cpu"] for a, b in zip(on, fping)]
        row("", f"{spread([r['wall'] for r in on])} wall",
            spread([r["cpu"] for r in fping]) + " fping -i 0 -p 10",
            f"{statistics.median(to_fping):.2f}x fping", "", "")
    on1, on4 = runs[(1000, "on")], runs[(4000, "on")]
    if {r["rows"] for r in on1} == {1000} and {r["rows"] for r in on4} == {4000}:
        growth = [b / a for a, b in zip(typical[1000], typical[4000])]
        row(f"window CPU with a screen reader, 4,000 hosts beside 1,000 (median of {GROWTH_RUNS} "
            "in each round)",
            f"{statistics.median(growth):.2f}x ({min(growth):.2f}-{max(growth):.2f})", "-", "-",
            "<= 4.2x", verdict([x <= 4.2 for x in growth]))
    say(f"the AT-SPI client heard, most often: {heard}")


def main():
    build = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == INSIDE:
        inside(build, sys.argv[3])
        return
    for tool in ("Xvfb", "dbus-run-session", "fping"):
        if not shutil.which(tool):
            row("window CPU with a screen reader", "-", "-", "-", "-", f"SKIP (no {tool})")
            return
    ns = simulated.Namespace(f"fbs{os.getpid()}")
    try:
        # Everything of the session in the namespace: the buses' sockets are
        # abstract, and abstract sockets are the namespace's own.
        if rows_only(["ip", "netns", "exec", ns.name, "dbus-run-session", "--",
                      sys.executable, os.path.abspath(__file__), build, INSIDE, ns.name],
                     os.environ) != 0:
            raise RuntimeError("the session in the namespace failed")
    finally:
        ns.close()


if __name__ == "__main__":
    main()
