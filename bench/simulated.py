#!/usr/bin/env python3
"""Ping all links through the real window beside fping, on simulated networks.

  bench/simulated.py BUILD [internet|loopback|all]

BUILD is a build folder of the benchmarks (build/bench). Each line it prints
is one row of bench/run's table, tab-separated: what, Fathomer, peer, ratio,
target, verdict. Progress goes to stderr.

internet: a simulated internet in a network namespace, 300 hosts (a fixed
    seed) answering after 10 to 300 ms each (echo_responder), once all of them
    and once with every tenth one silent. Ping all links (walk_window) and
    `fping -c 5 -q` take turns on the same hosts, REPS pairs; the one-by-one
    walk runs ONE_BY_ONE times on the silent network (about ten minutes each).
loopback: 1,000 and 4,000 loopback hosts in a namespace, answered by its
    kernel, beside `fping -c 5 -q -i 0 -p 10`: the window's own cost. Each of
    REPS rounds measures both sizes, and the growth from 1,000 to 4,000 is
    taken within each round, from the least CPU of GROWTH_RUNS runs of each.

Fathomer's wall and CPU time are its span from the press of Ping all links to
the idle window (every thread); fping's are its whole process, whose start-up
is a millisecond or two. Peak memory is the whole process's for both. A
verdict holds only when every pair agrees; otherwise it is "NOISE".
Root is needed for the namespaces.
"""

import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

REPS = int(os.environ.get("REPS", "5"))
ONE_BY_ONE = int(os.environ.get("ONE_BY_ONE", "1"))
GROWTH_RUNS = int(os.environ.get("GROWTH_RUNS", "3"))
SEED = 2718


def say(*what):
    print("==", *what, file=sys.stderr, flush=True)


def sh(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


class Namespace:
    def __init__(self, name):
        self.name = name
        sh(f"ip netns add {name} && ip -n {name} link set lo up")
        self.run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'")

    def run(self, command):
        sh(f"ip netns exec {self.name} sh -c \"{command}\"")

    def close(self):
        subprocess.run(f"ip netns pids {self.name} | xargs -r kill -9; ip netns del {self.name}",
                       shell=True, stderr=subprocess.DEVNULL)


def measured(ns, argv):
    """Runs argv in the namespace; returns (wall s, CPU s, peak KiB, stdout)."""
    start = time.monotonic()
    child = subprocess.Popen(["ip", "netns", "exec", ns.name] + argv, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    out = child.stdout.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, out


def fping(ns, hosts_file, *options):
    wall, cpu, peak, _ = measured(ns, ["fping", "-c", "5", "-q", *options, "-f", hosts_file])
    return {"wall": wall, "cpu": cpu, "peak": peak}


def window(ns, build, page_file, *options):
    wall, cpu, peak, out = measured(ns, [f"{build}/bench/walk_window", page_file, *options])
    result = json.loads(out.strip().splitlines()[-1])
    return {"wall": result["wall_ms"] / 1e3, "cpu": result["cpu_ms"] / 1e3, "peak": peak,
            "process_cpu": cpu, "rows": result["rows"], "silent": result["silent_rows"],
            "transfer": result["transfer_ms"] / 1e3, "boxes": result["boxes"]}


def page_of(addresses):
    links = "".join(f'<li><a href="http://{a}/pub/">{a}</a></li>\n' for a in addresses)
    return f"<html><body><h1>Mirrors</h1><ul>\n{links}</ul></body></html>\n"


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def spread(values, unit="s"):
    m = statistics.median(values)
    return f"{m:.2f} {unit} ({min(values):.2f}-{max(values):.2f})"


def memory(runs):
    return f"{statistics.median(r['peak'] for r in runs) / 1024:.0f} MiB"


def verdict(checks):
    if all(checks):
        return "PASS"
    if not any(checks):
        return "MISS"
    return "NOISE"


def row(*cells):
    print("\t".join(str(c) for c in cells), flush=True)


def internet(build, folder):
    rng = random.Random(SEED)
    count = 300
    addresses = [f"198.18.{(i + 10) // 250}.{(i + 10) % 250 + 1}" for i in range(count)]
    delays = [rng.randint(10, 300) for _ in range(count)]
    silent = set(rng.sample(range(count), count // 10))
    page = write(folder, "internet.html", page_of(addresses))
    hosts = write(folder, "internet.hosts", "".join(a + "\n" for a in addresses))

    for label, quiet in (("answering", set()), ("silent", silent)):
        table = "".join(f"{a} {-1 if i in quiet else delays[i]}\n"
                        for i, a in enumerate(addresses))
        write(folder, f"responder.{label}", table)
    results = {}
    for label in ("answering", "silent"):
        ns = Namespace(f"fbi{os.getpid()}{label[0]}")
        try:
            ns.run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1 && "
                   "ip route add local 198.18.0.0/15 dev lo table local")
            ready = os.path.join(folder, f"ready.{label}")
            subprocess.Popen(["ip", "netns", "exec", ns.name, f"{build}/echo_responder",
                              os.path.join(folder, f"responder.{label}"), ready],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while not os.path.exists(ready):
                time.sleep(0.01)
            ours, theirs = [], []
            for r in range(REPS):
                say(f"internet, {label}: pair {r + 1} of {REPS}")
                theirs.append(fping(ns, hosts))
                ours.append(window(ns, build, page))
            slow = []
            if label == "silent":
                for r in range(ONE_BY_ONE):
                    say(f"internet, silent: the one-by-one walk, {r + 1} of {ONE_BY_ONE} "
                        "(about ten minutes)")
                    slow.append(window(ns, build, page, "--one-by-one"))
            results[label] = (ours, theirs, slow)
        finally:
            ns.close()

    for label, (ours, theirs, slow) in results.items():
        rows = {r["rows"] for r in ours}
        silent_rows = {r["silent"] for r in ours}
        what = f"300 hosts, {'all answering' if label == 'answering' else '30 silent'}"
        if rows != {count} or silent_rows != {0 if label == "answering" else len(silent)}:
            row(f"Ping all links, {what}", "-", "-", "-", "-",
                f"MISS (rows {sorted(rows)}, silent {sorted(silent_rows)})")
            continue
        ratios = [o["wall"] / t["wall"] for o, t in zip(ours, theirs)]
        detail = (f"CPU {spread([o['cpu'] for o in ours])}, {memory(ours)}",
                  f"CPU {spread([t['cpu'] for t in theirs])}, {memory(theirs)}")
        if label == "answering":
            row(f"Ping all links, {what}", spread([o["wall"] for o in ours]),
                spread([t["wall"] for t in theirs]) + " fping -c 5 -q",
                f"{statistics.median(ratios):.2f}x", "<= 0.2x fping",
                verdict([x <= 0.2 for x in ratios]))
            row("", detail[0], detail[1], "", "", "")
            continue
        floors = [5 * 2.7 + o["transfer"] for o in ours]
        to_floor = [o["wall"] / f for o, f in zip(ours, floors)]
        row(f"Ping all links, {what}", spread([o["wall"] for o in ours]),
            f"{statistics.median(floors):.2f} s floor (5 x 2.7 s + transfer)",
            f"{statistics.median(to_floor):.3f}x", "<= 1.15x floor",
            verdict([x <= 1.15 for x in to_floor]))
        row("", detail[0], spread([t["wall"] for t in theirs]) + " fping -c 5 -q",
            f"{statistics.median(ratios):.2f}x", "", "")
        row("", "", detail[1], "", "", "")
        if slow:
            speedups = [s["wall"] / o["wall"] for s in slow for o in ours]
            row(f"  beside the one-by-one walk ({len(slow)} run{'s' if len(slow) > 1 else ''})",
                spread([o["wall"] for o in ours]),
                spread([s["wall"] for s in slow]) + " one by one",
                f"{statistics.median(speedups):.0f}x faster", ">= 20x faster",
                verdict([x >= 20 for x in speedups]))
            row("", "", f"CPU {spread([s['cpu'] for s in slow])}, {memory(slow)}", "", "", "")


def loopback_files(folder, counts):
    """For each count, a page linking that many loopback hosts and fping's
    list of the same hosts: ({count: page}, {count: hosts file})."""
    pages, hosts = {}, {}
    for count in counts:
        addresses = [f"127.0.{i // 250}.{i % 250 + 1}" for i in range(count)]
        pages[count] = write(folder, f"loopback{count}.html", page_of(addresses))
        hosts[count] = write(folder, f"loopback{count}.hosts",
                             "".join(a + "\n" for a in addresses))
    return pages, hosts


def loopback(build, folder):
    counts = (1000, 4000)
    pages, hosts = loopback_files(folder, counts)
    # Each round measures both sizes, so that the growth from one to the
    # other compares runs made under the same load; for the growth each size
    # runs GROWTH_RUNS times in turn, and the round takes the least CPU of
    # each (the run the machine disturbed least: a run of 1,000 hosts lasts
    # a tenth of a second, and single runs move by a tenth).
    ours = {count: [] for count in counts}
    theirs = {count: [] for count in counts}
    least = {count: [] for count in counts}
    ns = Namespace(f"fbl{os.getpid()}")
    try:
        for r in range(REPS):
            runs = {count: [] for count in counts}
            for count in counts:
                say(f"{count} loopback hosts: pair {r + 1} of {REPS}")
                theirs[count].append(fping(ns, hosts[count], "-i", "0", "-p", "10"))
                ours[count].append(window(ns, build, pages[count]))
                runs[count].append(ours[count][-1]["cpu"])
            for _ in range(GROWTH_RUNS - 1):
                for count in counts:
                    runs[count].append(window(ns, build, pages[count])["cpu"])
            for count in counts:
                least[count].append(min(runs[count]))
    finally:
        ns.close()
    cpu = {}
    for count in counts:
        if {r["rows"] for r in ours[count]} != {count}:
            row(f"window CPU, {count:,} loopback hosts", "-", "-", "-", "<= 3x fping",
                f"MISS (rows {sorted({r['rows'] for r in ours[count]})})")
            continue
        ratios = [o["cpu"] / t["cpu"] for o, t in zip(ours[count], theirs[count])]
        row(f"window CPU, {count:,} loopback hosts", spread([o["cpu"] for o in ours[count]]),
            spread([t["cpu"] for t in theirs[count]]) + " fping -i 0 -p 10",
            f"{statistics.median(ratios):.2f}x", "<= 3x fping", verdict([x <= 3 for x in ratios]))
        row("", f"{spread([o['wall'] for o in ours[count]])} wall, {memory(ours[count])}",
            f"{spread([t['wall'] for t in theirs[count]])} wall, {memory(theirs[count])}",
            "", "", "")
        cpu[count] = least[count]
    if len(cpu) == 2:
        growth = [b / a for a, b in zip(cpu[1000], cpu[4000])]
        row(f"window CPU, 4,000 hosts beside 1,000 (least of {GROWTH_RUNS} in each round)",
            f"{statistics.median(growth):.2f}x ({min(growth):.2f}-{max(growth):.2f})", "-",
            "-", "<= 4.2x", verdict([x <= 4.2 for x in growth]))


def main():
    build = sys.argv[1]
    which = sys.argv[2] if len(sys.argv) > 2 else "all"
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        if which in ("loopback", "all"):
            loopback(build, folder)
        if which in ("internet", "all"):
            internet(build, folder)


if __name__ == "__main__":
    main()
