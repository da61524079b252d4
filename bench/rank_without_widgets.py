#!/usr/bin/env python3
"""`fathomer --rank` of two builds, whole process beside whole process.

  bench/rank_without_widgets.py OLD_FATHOMER NEW_FATHOMER ECHO_RESPONDER

Two pages, each ranked by both builds taking turns, PAIRS pairs (5), the
first build of each pair alternating:

loopback: a page of HOSTS (1,000) loopback addresses (127.x), served by
    python3 -m http.server on 127.0.0.1; the kernel answers every echo at once,
    so what is measured is the program's own cost.
simulated: the 300-host page of a simulated internet in a network namespace
    (echo_responder, 198.18.0.0/15): delays of 10 to 300 ms, a tenth of the
    hosts silent, the same seed as bench/simulated.py; the page is served in
    the namespace.

For each run: user + system CPU time and peak resident memory of the whole
process (wait4). Printed: every run, then each build's median and spread
(least-most), the ratio of the medians (NEW / OLD), and whether the rankings
agree: the same hosts with the same averages, within 1 ms of each other (a
loopback echo takes 0 or 1 ms, a simulated one its delay within a ms), the
order of hosts itself, and the order but among hosts of equal averages. Root is needed for the namespace.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

PAIRS = int(os.environ.get("PAIRS", "5"))
HOSTS = int(os.environ.get("HOSTS", "1000"))
SIMULATED = 300
SEED = 2718


def sh(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(url, prefix=()):
    for _ in range(200):
        if subprocess.run([*prefix, "curl", "-sf", url, "-o", "/dev/null"]).returncode == 0:
            return
        time.sleep(0.05)
    raise SystemExit(f"no server at {url}")


def run(prefix, binary, url):
    """One whole run: (CPU s, peak MiB, rows as (host, average))."""
    child = subprocess.Popen([*prefix, binary, "--rank", url], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env={k: v for k, v in os.environ.items()
                                                            if k not in ("DISPLAY",
                                                                         "WAYLAND_DISPLAY")})
    out = child.stdout.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{binary} --rank {url} failed")
    rows = [tuple(line.split("\t")[:2]) for line in out.splitlines() if "\t" in line]
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, rows


def agree(a, b):
    """Same hosts, each average within 1 ms; the same order; the same order
    but among hosts of equal averages (how ties are broken may differ)."""
    da = {h: int(v) for h, v in a}
    db = {h: int(v) for h, v in b}
    same = da.keys() == db.keys() and all(abs(da[h] - db[h]) <= 1 for h in da)

    def groups(rows):
        out = []
        for h, v in rows:
            if out and out[-1][0] == v:
                out[-1][1].add(h)
            else:
                out.append((v, {h}))
        return out
    return same, [h for h, _ in a] == [h for h, _ in b], groups(a) == groups(b)


def spread(values, unit):
    return f"{statistics.median(values):.3f} {unit} ({min(values):.3f}-{max(values):.3f})"


def compare(name, prefix, old, new, url):
    runs = {"old": [], "new": []}
    for n in range(PAIRS):
        order = [("old", old), ("new", new)] if n % 2 == 0 else [("new", new), ("old", old)]
        for which, binary in order:
            cpu, peak, rows = run(prefix, binary, url)
            runs[which].append((cpu, peak, rows))
            print(f"{name} {which} run {n + 1}: CPU {cpu:.3f} s, peak {peak:.1f} MiB, "
                  f"{len(rows)} rows", flush=True)
    for which in ("old", "new"):
        print(f"{name} {which}: CPU {spread([r[0] for r in runs[which]], 's')}, "
              f"peak {spread([r[1] for r in runs[which]], 'MiB')}")
    cpu = statistics.median(r[0] for r in runs["new"]) / statistics.median(
        r[0] for r in runs["old"])
    peak = statistics.median(r[1] for r in runs["new"]) / statistics.median(
        r[1] for r in runs["old"])
    # Every pair's own ratio, for whether the verdict holds in each.
    pair_cpu = [n[0] / o[0] for o, n in zip(runs["old"], runs["new"])]
    pair_peak = [n[1] / o[1] for o, n in zip(runs["old"], runs["new"])]
    print(f"{name}: CPU new/old {cpu:.2f} (pairs {min(pair_cpu):.2f}-{max(pair_cpu):.2f}, "
          f"target <= 0.80), peak new/old {peak:.2f} (pairs {min(pair_peak):.2f}-"
          f"{max(pair_peak):.2f}, target <= 0.70)")
    agreements = [agree(o[2], n[2]) for o, n in zip(runs["old"], runs["new"])]
    print(f"{name}: rankings with the same hosts and averages in "
          f"{sum(a[0] for a in agreements)} of {PAIRS} pairs, in the same order in "
          f"{sum(a[1] for a in agreements)}, in the same order but among equal averages in "
          f"{sum(a[2] for a in agreements)}")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    old, new, responder = (os.path.abspath(a) for a in sys.argv[1:])
    folder = tempfile.mkdtemp(prefix="fathomer-bench-")
    servers = []
    ns = f"fbr{os.getpid()}"
    try:
        # Loopback, from the machine's own network.
        with open(os.path.join(folder, "loopback.html"), "w") as f:
            f.write("<html><body>\n")
            for i in range(HOSTS):
                f.write(f'<a href="http://127.{1 + i // 62500}.{i // 250 % 250}.'
                        f'{1 + i % 250}/">m{i}</a>\n')
            f.write("</body></html>\n")
        port = free_port()
        servers.append(subprocess.Popen(
            ["python3", "-m", "http.server", str(port), "--bind", "127.0.0.1", "--directory",
             folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        url = f"http://127.0.0.1:{port}/loopback.html"
        wait_for(url)
        compare("loopback", [], old, new, url)

        # The simulated internet's 300 hosts, in a namespace of its own.
        rng = random.Random(SEED + SIMULATED)
        addresses = [f"198.18.{(i + 10) // 250}.{(i + 10) % 250 + 1}" for i in range(SIMULATED)]
        delays = [rng.randint(10, 300) for _ in range(SIMULATED)]
        silent = set(rng.sample(range(SIMULATED), SIMULATED // 10))
        with open(os.path.join(folder, "simulated.html"), "w") as f:
            f.write("<html><body><ul>\n" + "".join(
                f'<li><a href="http://{a}/pub/">{a}</a></li>\n' for a in addresses) +
                    "</ul></body></html>\n")
        table = os.path.join(folder, "responder")
        with open(table, "w") as f:
            f.write("".join(f"{a} {-1 if i in silent else delays[i]}\n"
                            for i, a in enumerate(addresses)))
        sh(f"ip netns add {ns} && ip -n {ns} link set lo up")
        inside = ["ip", "netns", "exec", ns]
        sh(f"ip netns exec {ns} sh -c \"sysctl -qw net.ipv4.ping_group_range='0 2147483647' && "
           f"sysctl -qw net.ipv4.icmp_echo_ignore_all=1 && "
           f"ip route add local 198.18.0.0/15 dev lo table local\"")
        ready = os.path.join(folder, "ready")
        servers.append(subprocess.Popen([*inside, responder, table, ready],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        servers.append(subprocess.Popen(
            [*inside, "python3", "-m", "http.server", "8080", "--bind", "127.0.0.1",
             "--directory", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        while not os.path.exists(ready):
            time.sleep(0.05)
        url = "http://127.0.0.1:8080/simulated.html"
        wait_for(url, inside)
        compare("simulated", inside, old, new, url)
    finally:
        for s in servers:
            s.kill()
            s.wait()
        subprocess.run(f"ip netns pids {ns} 2>/dev/null | xargs -r kill -9; "
                       f"ip netns del {ns} 2>/dev/null", shell=True)
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
