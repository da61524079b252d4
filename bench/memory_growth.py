#!/usr/bin/env python3
"""Peak memory a host of `fathomer -f`, `--rank` and the window, builds side by side.

  bench/memory_growth.py BUILD [OTHER_BUILD]

On the simulated internet of bench/simulated.py (1,000 and 10,000 hosts, a
tenth silent), REPS rounds each run every build's `-f LIST`, `--rank URL` and
the window's Ping all links (bench/walk_window, press to idle, fetching the
page from the namespace's web server as --rank does) at both sizes, taking
turns, as whole processes. A process's peak (its
VmHWM, as /usr/bin/time reports it) varies from run to run, so the growth a
host from 1,000 to 10,000 hosts is given two ways: from the least and from
the median peak of the REPS runs at each size, with the spread of the
single runs' growth. Every ranking is checked as simulated.py checks
its own. With HEAPTRACK=1 each build's runs at each size are also taken
once under heaptrack, and its peak heap is printed beside (heaptrack slows
the run, so more hosts are under way at once than without it).
Root is needed for the namespaces.
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simulated as sim  # noqa: E402

SIZES = (1000, 10000)
MODES = (("-f", "list"), ("--rank", "page"))
WINDOW = "window"


def heaptrack_peak(ns, folder, build, how, source):
    """The peak heap in MB of one run under heaptrack."""
    out = os.path.join(folder, "heaptrack")
    for old in os.listdir(folder):
        if old.startswith("heaptrack"):
            os.remove(os.path.join(folder, old))
    argv = ([f"{build}/bench/walk_window", source] if how == WINDOW
            else [f"{build}/fathomer", how, source])
    subprocess.run(["ip", "netns", "exec", ns.name, "heaptrack", "-o", out] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    data = [f for f in os.listdir(folder) if f.startswith("heaptrack")][0]
    text = subprocess.run(["heaptrack_print", "-f", os.path.join(folder, data), "-s", "0",
                           "-a", "0", "-T", "0", "-l", "0", "-n", "0"],
                          capture_output=True, text=True).stdout
    found = re.search(r"peak heap memory consumption: ([\d.]+)(\w)", text)
    value, unit = float(found.group(1)), found.group(2)
    return value * {"K": 1e-3, "M": 1, "G": 1e3}.get(unit, 1e-6)


def main():
    builds = sys.argv[1:] or ["build/bench"]
    reps = sim.REPS
    peaks = {}  # (build, how, count): [KiB]
    heaps = {}
    wrong = set()
    with tempfile.TemporaryDirectory() as folder:
        nets = {}
        try:
            for count in SIZES:
                addresses, delays, silent = sim.internet_hosts(count)
                page = sim.write(folder, f"internet{count}.html", sim.page_of(addresses))
                hosts = sim.write(folder, f"internet{count}.hosts",
                                  "".join(a + "\n" for a in addresses))
                ns = sim.simulated_internet(builds[0], folder, count, addresses, delays, silent)
                nets[count] = (ns, {"list": hosts, "page": sim.served(ns, folder, page),
                                     "page file": page},
                               addresses, delays, silent)
            for r in range(reps):
                sim.say(f"round {r + 1} of {reps}")
                for count in SIZES:
                    ns, sources, addresses, delays, silent = nets[count]
                    for build in builds:
                        history = os.path.join(folder, f"history{count}")
                        # The page from the namespace's server, as --rank gets it:
                        # served from within walk_window, it would count in its peak.
                        shown = sim.window(ns, build, sources["page"], "--history", history)
                        peaks.setdefault((build, WINDOW, count), []).append(shown["peak"])
                        with open(history) as f:
                            if problem := sim.history_check(sim.read_rows(f.read()), addresses,
                                                            delays, silent, True):
                                wrong.add(f"{build} window {count}: {problem}")
                        for how, source in MODES:
                            run = sim.rank(ns, build, how, sources[source])
                            peaks.setdefault((build, how, count), []).append(run["peak"])
                            for problem in (
                                    sim.history_check(run["rows"], addresses, delays, silent,
                                                      False),
                                    sim.first_rows_check(run["rows"], addresses, delays)):
                                if problem:
                                    wrong.add(f"{build} {how} {count}: {problem}")
            if os.environ.get("HEAPTRACK") == "1":
                for count in SIZES:
                    ns, sources = nets[count][:2]
                    for build in builds:
                        for how, source in MODES + ((WINDOW, "page"),):
                            sim.say(f"heaptrack {build} {how} {count}")
                            heaps[(build, how, count)] = heaptrack_peak(
                                ns, folder, build, how, sources[source])
        finally:
            for ns, *_ in nets.values():
                ns.close()
    load = os.getloadavg()[0]
    for how in [how for how, _ in MODES] + [WINDOW]:
        for build in builds:
            small, big = peaks[(build, how, 1000)], peaks[(build, how, 10000)]
            singles = [(b - a) / 9000 for a, b in zip(small, big)]
            least = (min(big) - min(small)) / 9000
            median = (statistics.median(big) - statistics.median(small)) / 9000
            heap = ""
            if (build, how, 1000) in heaps:
                h1, h2 = heaps[(build, how, 1000)], heaps[(build, how, 10000)]
                heap = (f"; heaptrack peak heap {h1:.1f} -> {h2:.1f} MB, "
                        f"{(h2 - h1) * 1e6 / 1024 / 9000:.2f} KiB a host")
            sim.row(f"{how} {build}", f"least {least:.2f} KiB a host",
                    f"median {median:.2f}", f"single runs {min(singles):.2f}-{max(singles):.2f}",
                    f"peaks at 1,000 {min(small) / 1024:.1f}-{max(small) / 1024:.1f} MiB, "
                    f"at 10,000 {min(big) / 1024:.1f}-{max(big) / 1024:.1f} MiB{heap}",
                    f"load {load:.1f}")
    for problem in sorted(wrong):
        sim.row("MISS", problem)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
