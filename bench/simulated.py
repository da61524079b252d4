#!/usr/bin/env python3
"""Ping all links through the real window beside fping, on simulated networks.

  bench/simulated.py BUILD [internet|loopback|all]

BUILD is a build folder of the benchmarks (build/bench). Each line it prints
is one row of bench/run's table, tab-separated: what, Fathomer, peer, ratio,
target, verdict. Progress goes to stderr.

internet: a simulated internet in a network namespace, 300, 1,000 and
    10,000 hosts (SIZES; a fixed seed) answering after 10 to 300 ms each
    (echo_responder), a tenth of them silent. Ping all links through the
    window (walk_window, press to idle), `fathomer --rank` (whole process)
    and `fping -c 5 -q -i 1 -p 20 -t 2700` (whole process; the same averages
    at its best pace) take turns on the same hosts, REPS rounds; plain
    `fping -c 5 -q` runs once for scale up to PLAIN_FPING_UP_TO hosts (its
    10 ms pace takes over eight minutes for 10,000). Every history is
    checked: every host once, the window's in page order, each average
    within 1 ms of its set delay (3000 for a silent host).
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


def history_check(rows, addresses, delays, silent, in_page_order):
    """What is wrong with a history of (host, average) rows, or None."""
    hosts = [h for h, _ in rows]
    if sorted(hosts) != sorted(addresses):
        return f"{len(hosts)} rows for {len(addresses)} hosts"
    if in_page_order and hosts != addresses:
        return "not in page order"
    index = {a: i for i, a in enumerate(addresses)}
    off = 0
    for host, average in rows:
        i = index[host]
        expected = 3000 if i in silent else delays[i]
        off += abs(float(average) - expected) > 1
    return f"{off} averages more than 1 ms from the set delay" if off else None


def read_rows(text):
    return [line.split("\t")[:2] for line in text.splitlines() if "\t" in line]


def rank(ns, build, url):
    wall, cpu, peak, out = measured(ns, [f"{build}/fathomer", "--rank", url])
    return {"wall": wall, "cpu": cpu, "peak": peak, "rows": read_rows(out)}


def internet(build, folder):
    """300, 1,000 and 10,000 hosts, a tenth silent: the window's press to
    idle and --rank's whole process, each beside fping at its best settings
    for the same averages, in REPS pairs taking turns."""
    sizes = [int(n) for n in os.environ.get("SIZES", "300,1000,10000").split(",")]
    for count in sizes:
        rng = random.Random(SEED + count)
        addresses = [f"198.18.{(i + 10) // 250}.{(i + 10) % 250 + 1}" for i in range(count)]
        delays = [rng.randint(10, 300) for _ in range(count)]
        silent = set(rng.sample(range(count), count // 10))
        page = write(folder, f"internet{count}.html", page_of(addresses))
        hosts = write(folder, f"internet{count}.hosts", "".join(a + "\n" for a in addresses))
        table = write(folder, f"responder{count}", "".join(
            f"{a} {-1 if i in silent else delays[i]}\n" for i, a in enumerate(addresses)))
        history = os.path.join(folder, f"history{count}")
        ns = Namespace(f"fbi{os.getpid()}{count}")
        try:
            ns.run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1 && "
                   "ip route add local 198.18.0.0/15 dev lo table local")
            ready = os.path.join(folder, f"ready{count}")
            subprocess.Popen(["ip", "netns", "exec", ns.name, f"{build}/echo_responder", table,
                              ready], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # --rank fetches the page from a server in the namespace.
            subprocess.Popen(["ip", "netns", "exec", ns.name, "python3", "-m", "http.server",
                              "8080", "--bind", "127.0.0.1", "--directory", folder],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while not os.path.exists(ready):
                time.sleep(0.01)
            url = f"http://127.0.0.1:8080/{os.path.basename(page)}"
            while subprocess.run(["ip", "netns", "exec", ns.name, "curl", "-sfo", "/dev/null",
                                  url]).returncode != 0:
                time.sleep(0.05)
            best, ours, ranked, plain, wrong = [], [], [], [], set()
            for r in range(REPS):
                say(f"internet, {count:,} hosts: pair {r + 1} of {REPS}")
                best.append(fping(ns, hosts, "-i", "1", "-p", "20", "-t", "2700"))
                ours.append(window(ns, build, page, "--history", history))
                with open(history) as f:
                    if problem := history_check(read_rows(f.read()), addresses, delays,
                                                silent, True):
                        wrong.add(f"window: {problem}")
                ranked.append(rank(ns, build, url))
                if problem := history_check(ranked[-1]["rows"], addresses, delays, silent,
                                            False):
                    wrong.add(f"--rank: {problem}")
            if count <= int(os.environ.get("PLAIN_FPING_UP_TO", "1000")):
                say(f"internet, {count:,} hosts: plain fping -c 5 -q, once, for scale")
                plain.append(fping(ns, hosts))
        finally:
            ns.close()

        what = f"{count:,} hosts, a tenth silent"
        peer = spread([t["wall"] for t in best]) + " fping -c 5 -q -i 1 -p 20 -t 2700"
        if wrong:
            row(f"Ping all links, {what}", "-", peer, "-", "-", "MISS (" + "; ".join(sorted(wrong)) + ")")
        floors = [2.7 + 4 * 0.02 + count * 0.0005 + o["transfer"] for o in ours]
        for name, runs in (("window, press to idle", ours), ("--rank, whole process", ranked)):
            ratios = [o["wall"] / t["wall"] for o, t in zip(runs, best)]
            row(f"{name}, {what}", spread([o["wall"] for o in runs]), peer,
                f"{statistics.median(ratios):.2f}x", "<= 0.9x fping",
                verdict([x <= 0.9 for x in ratios]))
            row("", f"CPU {spread([o['cpu'] for o in runs])}, {memory(runs)}",
                f"CPU {spread([t['cpu'] for t in best])}, {memory(best)}", "", "", "")
            if count >= 10000:
                to_floor = [o["wall"] / f for o, f in zip(runs, floors)]
                row("", f"{statistics.median(to_floor):.2f}x floor "
                    f"({min(to_floor):.2f}-{max(to_floor):.2f})",
                    f"{statistics.median(floors):.2f} s floor (2.78 s + 0.5 ms a host + transfer)",
                    "", "<= 1.3x floor", verdict([x <= 1.3 for x in to_floor]))
        if plain:
            row("", "", spread([t["wall"] for t in plain]) + " plain fping -c 5 -q (once)",
                "", "for scale", "")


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
