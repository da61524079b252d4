#!/usr/bin/env python3
"""`fathomer --rank --top 5` beside the full `--rank` and beside fping.

  bench/rank_top.py BUILD

BUILD is a build folder with the program (build/bench). On the simulated
internet of bench/simulated.py (300 hosts answering after 10 to 300 ms, a
fixed seed, every tenth one silent) the page is served from the namespace's
own loopback, and REPS rounds each run, in turn, `fping -c 5 -q -i 1 -p 20
-t 2700` on the same hosts, the full `fathomer --rank` and `fathomer --rank
--top 5`: whole process beside whole process, wall time. Each round checks
that --top 5 wrote hosts with the set delays of the full run's first five
(the two runs measure the network twice, and hosts that tie can change places). Rows as bench/run's table:
what, Fathomer, peer, ratio, target, verdict. Root is needed for the namespace.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simulated import (REPS, SEED, Namespace, measured, page_of, row, say, spread,  # noqa: E402
                       verdict, write)

TOP = 5


def main():
    build = sys.argv[1]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    program = os.path.join(build, "fathomer")
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        rng = random.Random(SEED)
        count = 300
        addresses = [f"198.18.{(i + 10) // 250}.{(i + 10) % 250 + 1}" for i in range(count)]
        delays = [rng.randint(10, 300) for _ in range(count)]
        silent = set(rng.sample(range(count), count // 10))
        write(folder, "internet.html", page_of(addresses))
        hosts = write(folder, "internet.hosts", "".join(a + "\n" for a in addresses))
        write(folder, "responder", "".join(f"{a} {-1 if i in silent else delays[i]}\n"
                                           for i, a in enumerate(addresses)))
        ns = Namespace(f"frt{os.getpid()}")
        server = None
        try:
            ns.run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1 && "
                   "ip route add local 198.18.0.0/15 dev lo table local")
            ready = os.path.join(folder, "ready")
            subprocess.Popen(["ip", "netns", "exec", ns.name, f"{build}/echo_responder",
                              os.path.join(folder, "responder"), ready],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            server = subprocess.Popen(["ip", "netns", "exec", ns.name, sys.executable, "-m",
                                       "http.server", "8023", "--bind", "127.0.0.1",
                                       "--directory", folder],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while not os.path.exists(ready):
                time.sleep(0.01)
            time.sleep(0.5)  # the page server's start
            url = "http://127.0.0.1:8023/internet.html"
            fping, full, top = [], [], []
            for r in range(REPS):
                say(f"rank --top {TOP}: round {r + 1} of {REPS}")
                wall, _, _, _ = measured(ns, ["fping", "-c", "5", "-q", "-i", "1", "-p", "20",
                                              "-t", "2700", "-f", hosts])
                fping.append(wall)
                wall, _, _, out = measured(ns, [program, "--rank", url])
                full.append((wall, out.splitlines()))
                wall, _, _, out = measured(ns, [program, "--rank", url, "--top", str(TOP)])
                top.append((wall, out.splitlines()))
        finally:
            if server:
                server.kill()
            ns.close()

        # Two runs measure the network twice, and a host's average can move by
        # a millisecond between them: where hosts tie on their set delays
        # (this seed's fifth and sixth both answer after 13 ms) either run may
        # put the other first. So the five hosts must have the full run's
        # five set delays; how often they are the very same hosts is shown.
        delay = dict(zip(addresses, delays))

        def hosts_of(lines):
            return [line.split("\t")[0] for line in lines]

        same, identical = [], 0
        for t, f in zip(top, full):
            early, whole = hosts_of(t[1]), hosts_of(f[1][:TOP])
            identical += early == whole
            same.append(len(early) == TOP and
                        sorted(delay.get(h, -1) for h in early) ==
                        sorted(delay.get(h, -1) for h in whole))
            if not same[-1]:
                say(f"--top {TOP} wrote {t[1]}, the full run's first rows are {f[1][:TOP + 2]}")
        tops = [t[0] for t in top]
        fulls = [f[0] for f in full]
        if not all(same):
            row(f"--rank --top {TOP}, 300 hosts, 30 silent", spread(tops), "-", "-", "-",
                f"MISS (not the full run's first {TOP} hosts in {same.count(False)} rounds)")
            return
        to_fping = [t / f for t, f in zip(tops, fping)]
        row(f"--rank --top {TOP}, 300 hosts, 30 silent", spread(tops),
            spread(fping) + " fping -c 5 -q -i 1 -p 20 -t 2700",
            f"{statistics.median(to_fping):.2f}x", "<= 0.25x fping and <= 1 s",
            verdict([x <= 0.25 and t <= 1.0 for x, t in zip(to_fping, tops)]))
        row("", f"the full run's first {TOP} hosts in {identical} of {len(top)} rounds",
            spread(fulls) + " the full --rank",
            f"{statistics.median([t / f for t, f in zip(tops, fulls)]):.2f}x", "", "")


if __name__ == "__main__":
    main()
