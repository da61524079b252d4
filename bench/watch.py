#!/usr/bin/env python3
"""fathomer --watch over ten loopback hosts at 1 s for 60 s: its CPU and the
growth of its memory, in the Watch window (on the offscreen platform, which
paints as a screen would) and without one, beside fping -l -p 1000 on the
same hosts.

  bench/watch.py BUILD [ROUNDS] [--rows]

With --rows, the figures come as bench/run's table rows (tab-separated, on
standard output) and the progress on standard error.

Each round starts the three at once and reads each one's CPU time (user and
system, /proc/PID/stat) and resident set at 5 s and at 65 s, then ends them
(SIGINT): the CPU of the 60 s between, as a share of one core, and how far
the resident set grew. Whole process beside whole process, ROUNDS rounds (5
by default), the median and the spread printed. Target: at most 1 % of one
core; memory that does not grow with the watch beyond the span it keeps.
"""

import os
import signal
import statistics
import subprocess
import sys
import time

HOSTS = ["127.0.0.%d" % i for i in range(1, 11)]
WARM_S, SPAN_S = 5, 60
TICK = os.sysconf("SC_CLK_TCK")


def cpu_and_rss(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK  # utime, stime
    rss_kib = int(fields[21]) * os.sysconf("SC_PAGE_SIZE") // 1024
    return cpu, rss_kib


def spread(values, unit):
    return "%.2f %s (%.2f-%.2f)" % (statistics.median(values), unit, min(values), max(values))


def verdict(checks):
    return "PASS" if all(checks) else "MISS" if not any(checks) else "NOISE"


def print_rows(share, growth):
    fping = "fping -l -p 1000 " + spread(share["fping -l -p 1000"], "%")
    for name in ("window", "no window"):
        print("\t".join(["--watch, ten hosts at 1 s for 60 s, %s: CPU" % name,
                         spread(share[name], "% of a core"), fping, "-", "<= 1 % of a core",
                         verdict([s <= 1.0 for s in share[name]])]), flush=True)
    print("\t".join(["  resident set growth 5 s -> 65 s, window",
                     "%d KiB (%d-%d)" % (statistics.median(growth["window"]),
                                         min(growth["window"]), max(growth["window"])),
                     "fping %d KiB" % statistics.median(growth["fping -l -p 1000"]), "", "", ""]),
          flush=True)


def main():
    rows = "--rows" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--rows"]
    build = args[0]
    rounds = int(args[1]) if len(args) > 1 else 5
    program = os.path.join(build, "fathomer")
    plain = {k: v for k, v in os.environ.items()
             if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    runs = {
        "window": ([program, "--watch"] + HOSTS, dict(plain, QT_QPA_PLATFORM="offscreen")),
        "no window": ([program, "--watch"] + HOSTS, plain),
        "fping -l -p 1000": (["fping", "-l", "-p", "1000", "-q"] + HOSTS, plain),
    }
    share = {name: [] for name in runs}
    growth = {name: [] for name in runs}
    for r in range(rounds):
        started = {name: subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                   for name, (cmd, env) in runs.items()}
        time.sleep(WARM_S)
        first = {name: (time.monotonic(), cpu_and_rss(p.pid)) for name, p in started.items()}
        time.sleep(SPAN_S)
        for name, p in started.items():
            t0, (c0, m0) = first[name]
            c1, m1 = cpu_and_rss(p.pid)
            share[name].append(100 * (c1 - c0) / (time.monotonic() - t0))
            growth[name].append(m1 - m0)
            p.send_signal(signal.SIGINT)
        for p in started.values():
            p.wait()
        print("round %d: " % (r + 1) + ", ".join(
            "%s %.2f %% +%d KiB" % (n, share[n][-1], growth[n][-1]) for n in runs),
            file=sys.stderr if rows else sys.stdout, flush=True)
    if rows:
        print_rows(share, growth)
        return
    print("\n%-18s %-26s %-24s" % ("", "CPU, % of one core", "RSS growth 5 s -> 65 s"))
    for name in runs:
        s, g = share[name], growth[name]
        print("%-18s median %.2f (%.2f to %.2f)   median %d KiB (%d to %d)"
              % (name, statistics.median(s), min(s), max(s), statistics.median(g), min(g), max(g)))
    worst = max(share["window"] + share["no window"])
    print("\ntarget at most 1 %% of one core: %s (worst round %.2f %%)"
          % ("PASS" if worst <= 1.0 else "FAIL", worst))


if __name__ == "__main__":
    main()
