#!/usr/bin/env python3
"""Ping all links through the real window beside fping, on simulated networks.

  bench/simulated.py BUILD [internet|loopback|capacity|all]

BUILD is a build folder of the benchmarks (build/bench). Each line it prints
is one row of bench/run's table, tab-separated: what, Fathomer, peer, ratio,
target, verdict. Progress goes to stderr.

internet: a simulated internet in a network namespace, 300, 1,000, 10,000
    and 50,000 hosts (SIZES; a fixed seed) answering after 10 to 300 ms each
    (echo_responder), a tenth of them silent. fping's best settings are
    found first (`fping -c 5 -q -i I -p 20 -t 2700`, the fastest interval
    that gives every answering host five answers within 0.5 ms), and
    Fathomer's the same way (`fathomer -f LIST --pace P`, the fastest pace
    in FATHOMER_PACES that does as much). Then, in REPS rounds taking turns
    on the same hosts: that fping, Ping all links through the window
    (walk_window, press to idle, the pace from its settings file),
    `fathomer -f LIST --pace P` over the very list fping reads, `fathomer
    --rank URL --pace P`, which first fetches the page of links from a
    local server (a row of its own), and `fathomer -f LIST` at the default
    pace, what a user gets without asking; each fathomer run and fping as a
    whole process. Every history is checked:
    every host once, the window's in page order, each average within
    0.5 ms of its set delay (3000 for a silent host), and the first ten rows
    of a ranking in the order of their set delays.
capacity: the simulated internet alone, at 10,000 and 50,000 hosts:
    echo_load pings it on fixed schedules, CAPACITY_RATES new hosts a
    second (five echoes each, 20 ms apart, from eight threads), and each
    rate's row says whether every echo was answered, 999 in 1,000 within
    0.5 ms of its delay (a shared machine makes a few late at any rate).
    The fastest that was is the rate the responder keeps up with, and with
    it the floor no schedule can pass (its last host's first echo at that
    rate, four spacings, the 2700 ms wait). Not part of "all".
loopback: 1,000 and 4,000 loopback hosts in a namespace, answered by its
    kernel, beside `fping -c 5 -q -i 0 -p 10`: the window's own cost. Each of
    REPS rounds measures both sizes, and the growth from 1,000 to 4,000 is
    taken within each round, from the least CPU of GROWTH_RUNS runs of each.

Where this process may use eight CPUs or more, the responder's threads get
the last four to themselves and every pinger runs on the others
(RESPONDER_CPUS chooses; empty pins nothing).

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
# Fathomer's least time between two hosts' first echoes by default
# (ahead/ahead_bounds.h), after the first START_BURST hosts, which go at once
# (the prober's burst).
START_PACE_S = 0.0001
START_BURST = 1024
# The paces (--pace, in ms) tried for Fathomer's fastest lossless run,
# fastest first; the last is the default.
FATHOMER_PACES = [float(p) for p in os.environ.get(
    "FATHOMER_PACES", "0,0.005,0.01,0.02,0.05,0.1").split(",")]


def split_cpus():
    """The CPUs echo_responder's threads get to themselves, as a list for
    ECHO_RESPONDER_CPUS, and the taskset prefix that keeps every pinger
    (fping, Fathomer, echo_load alike) off them: the last four CPUs where
    this process may use eight or more, else none (RESPONDER_CPUS, such as
    "11-14", chooses; empty pins nothing). A reply falling due then never
    waits for a pinger's system call to end on its CPU, nor takes a
    pinger's CPU from it."""
    allowed = sorted(os.sched_getaffinity(0))
    chosen = os.environ.get("RESPONDER_CPUS")
    if chosen is None:
        chosen = ",".join(map(str, allowed[-4:])) if len(allowed) >= 8 else ""
    if not chosen:
        return "", []
    own = set()
    for item in chosen.split(","):
        first, _, last = item.partition("-")
        own.update(range(int(first), int(last or first) + 1))
    rest = [c for c in allowed if c not in own]
    return chosen, ["taskset", "-c", ",".join(map(str, rest))] if rest else []


RESPONDER_CPUS, PINGERS = split_cpus()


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


def peak_measured(argv):
    """argv run under /usr/bin/time, which reports its peak (VmHWM, in KiB)
    to a file of its own, and that file. A child's ru_maxrss from wait4
    starts from its parent's resident size at the fork, so this script's
    own (14 to 20 MiB, growing with the hosts it holds) would hide a
    smaller program's peak; time is a small process to fork from."""
    report = tempfile.NamedTemporaryFile(prefix="peak", delete=False)
    report.close()
    return ["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, report.name


def peak_of(report):
    with open(report) as f:
        lines = f.read().split()
    os.remove(report)
    return int(lines[-1]) if lines else 0


def measured(ns, argv, env=None):
    """Runs argv in the namespace; returns (wall s, CPU s, peak KiB, stdout)."""
    argv, report = peak_measured(argv)
    start = time.monotonic()
    child = subprocess.Popen(["ip", "netns", "exec", ns.name, *PINGERS] + argv,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, peak_of(report), out


def fping(ns, hosts_file, *options):
    wall, cpu, peak, _ = measured(ns, ["fping", "-c", "5", "-q", *options, "-f", hosts_file])
    return {"wall": wall, "cpu": cpu, "peak": peak}


def window(ns, build, page_file, *options, settings=None):
    """walk_window over the page; `settings`, a folder holding
    fathomer/fathomer.conf, is the window's configuration folder."""
    env = dict(os.environ, XDG_CONFIG_HOME=settings) if settings else None
    wall, cpu, peak, out = measured(ns, [f"{build}/bench/walk_window", page_file, *options],
                                    env)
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


def ratio_spread(ratios):
    """Three decimals, so that a miss of a few ms does not read 1.00x."""
    return f"{statistics.median(ratios):.3f}x ({min(ratios):.3f}-{max(ratios):.3f})"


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
    """What is wrong with a history of (host, average) rows, or None: every
    host once, each average within 0.5 ms of its set delay (3000 for a
    silent host)."""
    hosts = [h for h, _ in rows]
    if sorted(hosts) != sorted(addresses):
        return f"{len(hosts)} rows for {len(addresses)} hosts"
    if in_page_order and hosts != addresses:
        return "not in page order"
    index = {a: i for i, a in enumerate(addresses)}
    off = []
    for host, average in rows:
        i = index[host]
        expected = 3000 if i in silent else delays[i]
        if abs(float(average) - expected) > 0.5:
            off.append(f"{average} for {expected}")
    return (f"{len(off)} averages more than 0.5 ms from the set delay "
            f"({', '.join(off[:4])})") if off else None


def first_rows_check(rows, addresses, delays, count=10):
    """None when the first `count` rows of a ranking come in the order of
    their set delays."""
    index = {a: i for i, a in enumerate(addresses)}
    first = [delays[index[h]] for h, _ in rows[:count]]
    return None if first == sorted(first) else f"first rows by set delay {first}"


def read_rows(text):
    return [line.split("\t")[:2] for line in text.splitlines() if "\t" in line]


def rank(ns, build, how, source, *options):
    """fathomer --rank URL or -f LIST, its whole process."""
    wall, cpu, peak, out = measured(ns, [f"{build}/fathomer", how, source, *options])
    return {"wall": wall, "cpu": cpu, "peak": peak, "rows": read_rows(out)}


def fathomer_loss(rows, addresses, delays, silent):
    """What a `--format csv` ranking lost or got wrong, or None: every
    answering host five answers, its mean within 0.5 ms of its set delay."""
    index = {a: i for i, a in enumerate(addresses)}
    wrong = 0
    for line in rows[1:]:
        host, _, mean, _, received = line.split(",")[:5]
        i = index[host]
        if i not in silent:
            wrong += received != "5" or not mean or abs(float(mean) - delays[i]) > 0.5
    missing = len(addresses) - (len(rows) - 1)
    return f"{wrong + missing} answering hosts short of five answers or off" \
        if wrong or missing else None


def fathomer_best(ns, build, hosts_file, addresses, delays, silent):
    """Fathomer's fastest lossless pace on these hosts, found as fping's
    interval is: each pace tried once, fastest first, the fastest lossless
    run kept. The default pace when none is lossless."""
    best = None
    for pace in FATHOMER_PACES:
        wall, _, _, out = measured(ns, [f"{build}/fathomer", "-f", hosts_file, "--pace",
                                        f"{pace:g}", "--format", "csv"])
        problem = fathomer_loss(out.splitlines(), addresses, delays, silent)
        say(f"  fathomer --pace {pace:g}: {wall:.2f} s, {problem or 'lossless'}")
        if not problem and (best is None or wall < best[1]):
            best = (pace, wall)
    return best[0] if best else FATHOMER_PACES[-1]


# fping's intervals between any two pings (-i, in ms; fractions are taken)
# tried for its best run, fastest first.
FPING_INTERVALS = [0.001, 0.002, 0.003, 0.005, 0.007, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1]


def fping_answers(text):
    """{host: (answers, average)} from fping -c -q's summary lines."""
    out = {}
    for line in text.splitlines():
        host, _, rest = line.partition(" : xmt/rcv/%loss = ")
        if not rest:
            continue
        sent_received = rest.split(",")[0].split("/")
        average = None
        if "min/avg/max = " in rest:
            average = float(rest.split("min/avg/max = ")[1].split("/")[1])
        out[host.strip()] = (int(sent_received[1]), average)
    return out


def fping_run(ns, hosts_file, interval):
    """fping -c 5 -q -i INTERVAL -p 20 -t 2700 -f HOSTS: its whole process,
    and the answers it reports (None when it refused to run)."""
    options = ["-i", f"{interval:g}", "-p", "20", "-t", "2700"]
    argv, report = peak_measured(["fping", "-c", "5", "-q", *options, "-f", hosts_file])
    start = time.monotonic()
    child = subprocess.Popen(["ip", "netns", "exec", ns.name, *PINGERS] + argv,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    answers = fping_answers(err)
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak": peak_of(report),
            "answers": answers if answers else None, "options": " ".join(options),
            "load": os.getloadavg()[0]}


def fping_loss(run, addresses, delays, silent):
    """What fping's run lost or got wrong, or None: every answering host five
    answers, its average within 0.5 ms of its set delay."""
    if run["answers"] is None:
        return "refused"
    wrong = 0
    for i, a in enumerate(addresses):
        if i in silent:
            continue
        received, average = run["answers"].get(a, (0, None))
        wrong += received != 5 or average is None or abs(average - delays[i]) > 0.5
    return f"{wrong} answering hosts short of five answers or off" if wrong else None


def fping_best(ns, hosts_file, addresses, delays, silent):
    """fping's fastest lossless interval on these hosts: each interval tried
    once, fastest first, until one whose pings alone would take longer than
    the best run found (or twice the fastest run at all, when none has been
    lossless so far). Where no interval is lossless, the one that lost
    fewest hosts, and how many."""
    best, least_lossy, fastest = None, None, None
    for interval in FPING_INTERVALS:
        sending = len(addresses) * 5 * interval / 1e3
        if best and sending > best["wall"]:
            break
        if not best and fastest and sending > 2 * fastest:
            break
        run = fping_run(ns, hosts_file, interval)
        problem = fping_loss(run, addresses, delays, silent)
        say(f"  fping -i {interval:g}: {run['wall']:.2f} s, {problem or 'lossless'}")
        if problem == "refused":
            continue
        fastest = min(fastest or run["wall"], run["wall"])
        if not problem and (best is None or run["wall"] < best["wall"]):
            best = run
        run["lost"] = int(problem.split()[0]) if problem else 0
        if best is None and (least_lossy is None or run["lost"] < least_lossy["lost"]):
            least_lossy = run
    return best or least_lossy


def simulated_internet(build, folder, count, addresses, delays, silent, wire=None):
    """A namespace whose echo_responder answers `addresses` after their
    delays, the silent ones never (a line for each reply to the file
    `wire`, when given)."""
    table = write(folder, f"responder{count}", "".join(
        f"{a} {-1 if i in silent else delays[i]}\n" for i, a in enumerate(addresses)))
    ns = Namespace(f"fbi{os.getpid()}{count}")
    try:
        ns.run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1 && "
               "ip route add local 198.18.0.0/15 dev lo table local")
        ready = os.path.join(folder, f"ready{count}")
        subprocess.Popen(["ip", "netns", "exec", ns.name, f"{build}/echo_responder", table,
                          ready] + ([wire] if wire else []),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=dict(os.environ, ECHO_RESPONDER_CPUS=RESPONDER_CPUS))
        while not os.path.exists(ready):
            time.sleep(0.01)
    except BaseException:
        ns.close()
        raise
    ns.table = table
    return ns


def served(ns, folder, page):
    """The URL of `page` from a web server in the namespace, once it answers."""
    subprocess.Popen(["ip", "netns", "exec", ns.name, "python3", "-m", "http.server", "8080",
                      "--bind", "127.0.0.1", "--directory", folder],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    url = f"http://127.0.0.1:8080/{os.path.basename(page)}"
    while subprocess.run(["ip", "netns", "exec", ns.name, "curl", "-sfo", "/dev/null",
                          url]).returncode != 0:
        time.sleep(0.05)
    return url


def internet_hosts(count):
    """The simulated internet of `count` hosts: addresses, set delays in ms,
    and the indexes of the silent ones (a tenth)."""
    rng = random.Random(SEED + count)
    addresses = [f"198.18.{(i + 10) // 250}.{(i + 10) % 250 + 1}" for i in range(count)]
    delays = [rng.randint(10, 300) for _ in range(count)]
    silent = set(rng.sample(range(count), count // 10))
    return addresses, delays, silent


def internet(build, folder):
    """300 to 50,000 hosts, a tenth silent: the window's press to idle and
    --rank's whole process, each beside fping at its best lossless settings
    (found here) for the same averages, in REPS pairs taking turns."""
    sizes = [int(n) for n in os.environ.get("SIZES", "300,1000,10000,50000").split(",")]
    peaks = {}
    targets = {300: 1.0, 1000: 1.0, 10000: 0.9, 50000: 0.6}
    for count in sizes:
        addresses, delays, silent = internet_hosts(count)
        page = write(folder, f"internet{count}.html", page_of(addresses))
        hosts = write(folder, f"internet{count}.hosts", "".join(a + "\n" for a in addresses))
        history = os.path.join(folder, f"history{count}")
        ns = simulated_internet(build, folder, count, addresses, delays, silent)
        try:
            url = served(ns, folder, page)
            say(f"internet, {count:,} hosts: fping's best lossless interval")
            found = fping_best(ns, hosts, addresses, delays, silent)
            if found is None:
                row(f"fping, {count:,} hosts", "-", "-", "-", "-", "SKIP (no lossless interval)")
                continue
            interval = float(found["options"].split()[1])
            if found.get("lost"):
                say(f"  no lossless interval: -i {interval:g} lost fewest "
                    f"({found['lost']} hosts)")
            say(f"internet, {count:,} hosts: Fathomer's best lossless pace")
            pace = fathomer_best(ns, build, hosts, addresses, delays, silent)
            paced = ["--pace", f"{pace:g}"]
            settings = os.path.join(folder, f"settings{count}")
            os.makedirs(os.path.join(settings, "fathomer"), exist_ok=True)
            write(os.path.join(settings, "fathomer"), "fathomer.conf",
                  f"[ping-all-links]\npace={pace:g}\n")
            best, ours, ranked, listed, plain, wrong, lost = [], [], [], [], [], set(), 0
            for r in range(REPS):
                say(f"internet, {count:,} hosts: pair {r + 1} of {REPS}")
                best.append(fping_run(ns, hosts, interval))
                lost += fping_loss(best[-1], addresses, delays, silent) is not None
                ours.append(window(ns, build, page, "--history", history, settings=settings))
                ours[-1]["load"] = os.getloadavg()[0]
                with open(history) as f:
                    if problem := history_check(read_rows(f.read()), addresses, delays,
                                                silent, True):
                        wrong.add(f"window: {problem}")
                for runs, how, source, options in ((ranked, "--rank", url, paced),
                                                   (listed, "-f", hosts, paced),
                                                   (plain, "-f", hosts, [])):
                    runs.append(rank(ns, build, how, source, *options))
                    how = " ".join([how, *options])
                    runs[-1]["load"] = os.getloadavg()[0]
                    rows = runs[-1]["rows"]
                    for problem in (history_check(rows, addresses, delays, silent, False),
                                    first_rows_check(rows, addresses, delays)):
                        if problem:
                            wrong.add(f"{how}: {problem}")
        finally:
            ns.close()

        what = f"{count:,} hosts, a tenth silent"
        runs_all = best + ours + ranked + listed + plain
        load = f"load {statistics.median(r['load'] for r in runs_all):.1f}"
        peer = (spread([t["wall"] for t in best]) + f" fping -c 5 -q {found['options']}" +
                (" (no interval lossless)" if found.get("lost") else "") +
                (f" ({lost} of its runs lost answers)" if lost else ""))
        if wrong:
            row(f"Ping all links, {what}", "-", peer, "-", "-",
                "MISS (" + "; ".join(sorted(wrong)) + ")")
        floors = {p: 2.7 + 4 * 0.02 + max(0, count - START_BURST) * p
                  for p in (START_PACE_S, pace / 1e3)}
        target = targets.get(count, 0.9)
        at = f"--pace {pace:g}"
        for kind, name, runs in (
                ("window", f"window ({at} in its settings), press to idle", ours),
                ("-f", f"-f list {at}, whole process", listed),
                ("--rank", f"--rank page {at}, whole process (fetches the page)", ranked),
                ("-f, default pace", "-f list at the default pace, whole process", plain)):
            ratios = [o["wall"] / t["wall"] for o, t in zip(runs, best)]
            row(f"{name}, {what}", spread([o["wall"] for o in runs]), peer,
                ratio_spread(ratios), f"<= {target}x fping; {load}",
                verdict([x <= target for x in ratios]))
            cpu = [o["cpu"] / t["cpu"] for o, t in zip(runs, best)]
            row("", f"CPU {spread([o['cpu'] for o in runs])}, {memory(runs)}",
                f"CPU {spread([t['cpu'] for t in best])}, {memory(best)}",
                ratio_spread(cpu), "CPU <= 1.0x fping", verdict([x <= 1.0 for x in cpu]))
            peaks.setdefault(kind, {})[count] = [o["peak"] for o in runs]
        row("", f"floor {floors[pace / 1e3]:.2f} s at {at} ({floors[START_PACE_S]:.2f} s at "
            f"the default): the last first echo at the pace, four spacings, 2.7 s", "", "", "",
            "")
        peaks.setdefault("fping", {})[count] = [t["peak"] for t in best]
    for name, by_count in peaks.items():
        if 1000 in by_count and 10000 in by_count:
            growth = [(b - a) / 9000 for a, b in zip(by_count[1000], by_count[10000])]
            row(f"peak memory growth a host, 1,000 to 10,000 hosts, {name}",
                f"{statistics.median(growth):.2f} KiB ({min(growth):.2f}-{max(growth):.2f})",
                "-", "-", "<= 1 KiB" if name != "fping" else "for scale",
                verdict([g <= 1 for g in growth]) if name != "fping" else "")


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
            ratio_spread(ratios), "<= 3x fping", verdict([x <= 3 for x in ratios]))
        row("", f"{spread([o['wall'] for o in ours[count]])} wall, {memory(ours[count])}",
            f"{spread([t['wall'] for t in theirs[count]])} wall, {memory(theirs[count])}",
            "", "", "")
        cpu[count] = least[count]
    if len(cpu) == 2:
        growth = [b / a for a, b in zip(cpu[1000], cpu[4000])]
        row(f"window CPU, 4,000 hosts beside 1,000 (least of {GROWTH_RUNS} in each round)",
            ratio_spread(growth), "-", "-", "<= 4.2x", verdict([x <= 4.2 for x in growth]))


# New hosts a second that echo_load tries on the responder, slowest first.
CAPACITY_RATES = [int(r) for r in os.environ.get(
    "CAPACITY_RATES", "10000,20000,50000,100000,200000,1000000").split(",")]


def capacity(build, folder):
    """The rate the simulated internet answers on time: echo_load's rows."""
    for count in (10000, 50000):
        addresses, delays, silent = internet_hosts(count)
        ns = simulated_internet(build, folder, count, addresses, delays, silent)
        fastest = None
        try:
            for rate in CAPACITY_RATES:
                say(f"responder, {count:,} hosts at {rate:,} new hosts a second")
                out = subprocess.run(["ip", "netns", "exec", ns.name, *PINGERS,
                                      f"{build}/bench/echo_load",
                                      ns.table, str(rate), "8"], check=True,
                                     capture_output=True, text=True).stdout
                got = dict(field.split("=") for field in out.split())
                # A shared machine makes a few answers in a thousand late at
                # any rate; the rate is kept up with while no answer is lost
                # and 999 in 1,000 come within 0.5 ms.
                on_time = got["answered"] == got["expected"] and float(got["p999_ms"]) <= 0.5
                if on_time:
                    fastest = rate
                row(f"responder, {count:,} hosts at {rate:,} new hosts a second "
                    f"(up to {5 * rate:,} echoes a second)",
                    f"{got['answered']} of {got['expected']} answered, {got['late']} over "
                    f"0.5 ms late (99.9th percentile {got['p999_ms']} ms, worst "
                    f"{got['worst_ms']} ms)",
                    f"sent in {got['send_s']} s", "", f"load {os.getloadavg()[0]:.1f}",
                    "on time" if on_time else "LATE OR LOST")
        finally:
            ns.close()
        if fastest:
            row(f"floor at the responder's capacity, {count:,} hosts",
                f"{2.78 + count / fastest:.2f} s (the last host's first echo at "
                f"{fastest:,} a second, four spacings, 2.7 s)", "", "", "", "")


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
        if which == "capacity":
            capacity(build, folder)


if __name__ == "__main__":
    main()
