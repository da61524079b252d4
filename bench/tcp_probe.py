#!/usr/bin/env python3
"""`fathomer -f --probe tcp` beside `fathomer -f --probe icmp` on the same hosts.

  bench/tcp_probe.py BUILD

BUILD is a build folder with the program and the delay line (build/bench).
300 hosts, each behind a delay of its own drawn from 10 to 300 ms (a fixed
seed), answer echoes and TCP handshakes to port 80 through a delay line
between two namespaces (tests/support/delay_line.cpp): whatever is sent to a
host is held for its delay, and the far namespace's kernel answers it at once.
REPS rounds each run, in turn, `fathomer -f hosts --format json --probe icmp`
and the same with `--probe tcp`: whole process beside whole process, wall
time. Each run's figures are read back: every host's `mean` must lie within
0.5 ms of its set delay, and a TCP run must take no more than 1.2 times the
ICMP run of its round. Rows as bench/run's table: what, Fathomer, peer,
ratio, target, verdict. Root is needed for the namespaces.
"""

import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simulated import REPS, SEED, Namespace, measured, row, say, spread, verdict, write  # noqa: E402

COUNT = 300
PORT = 80
CLOSE_MS = 0.5
RATIO = 1.2


def deviations(out, delay):
    """The largest |mean - set delay| of a run in ms, and the hosts without a mean."""
    worst, missing = 0.0, 0
    for host in json.loads(out):
        if host["mean"] is None:
            missing += 1
            continue
        worst = max(worst, abs(host["mean"] - delay[host["host"]]))
    return worst, missing


def main():
    build = sys.argv[1]
    program = os.path.join(build, "fathomer")
    line = os.path.join(build, "delay_line")
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        rng = random.Random(SEED)
        addresses = [f"198.18.{(i + 10) // 250}.{(i + 10) % 250 + 1}" for i in range(COUNT)]
        delays = [rng.randint(10, 300) for _ in range(COUNT)]
        delay = dict(zip(addresses, delays))
        hosts = write(folder, "hosts", "".join(a + "\n" for a in addresses))
        write(folder, "delays", "".join(f"{a} {d}\n" for a, d in delay.items()))
        tag = os.getpid()
        far, near = Namespace(f"ftf{tag}"), Namespace(f"ftn{tag}")
        try:
            ready = os.path.join(folder, "ready")
            subprocess.Popen(["ip", "netns", "exec", near.name, line, far.name,
                              os.path.join(folder, "delays"), ready, str(PORT)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while not os.path.exists(ready):
                time.sleep(0.01)
            near.run("ip addr add 198.19.0.1/32 dev dl && ip link set dl up && "
                     "ip route add 198.18.0.0/16 dev dl src 198.19.0.1 && "
                     "sysctl -qw net.ipv4.ping_group_range='0 2147483647'")
            far.run("ip addr add 198.19.0.2/32 dev dl && ip link set dl up && "
                    "ip route add 198.19.0.1/32 dev dl && "
                    "ip route add local 198.18.0.0/16 dev lo table local && "
                    "sysctl -qw net.core.somaxconn=4096 net.ipv4.icmp_ratelimit=0")
            runs = {"icmp": [], "tcp": []}
            for r in range(REPS):
                say(f"--probe tcp beside icmp: round {r + 1} of {REPS}")
                for probe in ("icmp", "tcp"):
                    wall, _, _, out = measured(near, [program, "-f", hosts, "--format", "json",
                                                      "--probe", probe])
                    runs[probe].append((wall, *deviations(out, delay)))
        finally:
            near.close()
            far.close()

    for probe in ("icmp", "tcp"):
        worst = [w for _, w, _ in runs[probe]]
        missing = sum(m for _, _, m in runs[probe])
        row(f"--probe {probe}: largest |mean - set delay|, {COUNT} hosts",
            spread(worst, "ms"), "-", "-", f"<= {CLOSE_MS} ms, every host answered",
            verdict([w <= CLOSE_MS and m == 0 for _, w, m in runs[probe]]) +
            (f" ({missing} hosts without a mean)" if missing else ""))
    tcp = [t for t, _, _ in runs["tcp"]]
    icmp = [t for t, _, _ in runs["icmp"]]
    ratios = [t / i for t, i in zip(tcp, icmp)]
    row(f"-f --probe tcp, {COUNT} hosts, whole run", spread(tcp),
        spread(icmp) + " --probe icmp", f"{statistics.median(ratios):.2f}x "
        f"({min(ratios):.2f}-{max(ratios):.2f})", f"<= {RATIO}x", verdict([x <= RATIO for x in ratios]))


if __name__ == "__main__":
    main()
