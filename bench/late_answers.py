#!/usr/bin/env python3
"""Where the late answers of the simulated internet come from.

  bench/late_answers.py BUILD [HOSTS] [ROUNDS]

BUILD is a build folder of the benchmarks (build/bench). On bench/simulated.py's
internet of HOSTS hosts (10,000 unless given; the same seed, a tenth silent),
with its pingers placed as it places them, each of ROUNDS rounds (5) runs
`fping -c 5 -q -i FPING_INTERVAL -p 20 -t 2700` (0.002 unless set) and then
`fathomer -f LIST --format json` (and FATHOMER_OPTIONS, such as
"--pace 0.01"), while the responder writes a line for every
reply it sends (its WIRE file): the time from the request's arrival (the
kernel's stamp) to the reply's leaving. Each echo's lateness past its set
delay then splits in two: the responder's (it sent the reply late) and the
rest (the pinger's send stamp before the request reached the responder's
socket, and the reply's way from leaving to the pinger's receive stamp).

For each run it prints the hosts short of five answers and the hosts whose
mean is over 0.5 ms off their set delay (how many of those the responder
answered late, on average over 0.25 ms a reply) and the percentiles of the
responder's lateness over every reply; for Fathomer, whose samples have
microseconds, those of the rest over every echo too. fping gives only each
host's mean, so its split is by host. With a WIRE file the responder sends
one reply a call (bench/simulated.py's sends up to 64), so that each line has
its own time of leaving. Root is needed for the namespace.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simulated  # noqa: E402

FPING_INTERVAL = os.environ.get("FPING_INTERVAL", "0.002")
FATHOMER_OPTIONS = os.environ.get("FATHOMER_OPTIONS", "").split()


def wire_trips(path, size):
    """{address: [ms]} of the replies of `size` data bytes the responder
    sent since the last call, in the order sent; the file is emptied."""
    trips = {}
    with open(path) as f:
        for line in f:
            address, data, ns = line.split()
            if int(data) == size:
                trips.setdefault(address, []).append(int(ns) / 1e6)
    open(path, "w").close()
    return trips


def percentiles(values):
    values = sorted(values)
    if not values:
        return "none"
    at = lambda f: values[min(len(values) - 1, int(len(values) * f))]
    over = sum(1 for v in values if v > 0.5)
    return (f"p50 {at(0.5):.3f}, p99 {at(0.99):.3f}, p99.9 {at(0.999):.3f}, "
            f"worst {values[-1]:.3f} ms; {over} of {len(values)} over 0.5 ms")


def by_host(name, means, trips, delays, index, silent):
    """One line: the answering hosts short of five answers, and those whose
    mean is over 0.5 ms off, split by whose lateness it was."""
    short, off, responders = 0, 0, 0
    for host, mean in means.items():
        i = index[host]
        if i in silent:
            continue
        if mean is None:
            short += 1
            continue
        if abs(mean - delays[i]) <= 0.5:
            continue
        off += 1
        wire = trips.get(host)
        responders += bool(wire) and statistics.mean(wire) - delays[i] > 0.25
    late = [t - delays[index[h]] for h, ts in trips.items() for t in ts]
    print(f"{name}: {short} hosts short of five answers; {off} over 0.5 ms off "
          f"({responders} answered late by the responder, {off - responders} not); "
          f"the responder's lateness a reply: {percentiles(late)}; "
          f"load {os.getloadavg()[0]:.1f}", flush=True)


def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    addresses, delays, silent = simulated.internet_hosts(count)
    index = {a: i for i, a in enumerate(addresses)}
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        hosts = simulated.write(folder, "hosts", "".join(a + "\n" for a in addresses))
        wire = os.path.join(folder, "wire")
        ns = simulated.simulated_internet(build, folder, count, addresses, delays, silent, wire)
        print(f"{count:,} hosts; responder on CPUs {simulated.RESPONDER_CPUS or 'any'}, "
              f"pingers {' '.join(simulated.PINGERS) or 'anywhere'}", flush=True)
        try:
            for r in range(rounds):
                run = ["ip", "netns", "exec", ns.name, *simulated.PINGERS]
                out = subprocess.run(run + ["fping", "-c", "5", "-q", "-i", FPING_INTERVAL,
                                            "-p", "20", "-t", "2700", "-f", hosts],
                                     capture_output=True, text=True).stderr
                means = {h: mean if received == 5 else None
                         for h, (received, mean) in simulated.fping_answers(out).items()}
                by_host(f"round {r + 1}, fping", means, wire_trips(wire, 56), delays, index,
                        silent)

                out = subprocess.run(run + [f"{build}/fathomer", "-f", hosts, "--format", "json",
                                            *FATHOMER_OPTIONS],
                                     capture_output=True, text=True).stdout
                rows = json.loads(out)
                trips = wire_trips(wire, 32)
                by_host(f"round {r + 1}, fathomer",
                        {h["host"]: h["mean"] if h["received"] == 5 else None for h in rows},
                        trips, delays, index, silent)
                rest = []
                for h in rows:
                    wire_ms = trips.get(h["host"], [])
                    if index[h["host"]] not in silent and len(wire_ms) == len(h["samples"]):
                        rest += [sample - left for sample, left in zip(h["samples"], wire_ms)]
                print(f"  each echo's lateness but the responder's: {percentiles(rest)}",
                      flush=True)
                time.sleep(0.5)
        finally:
            ns.close()


if __name__ == "__main__":
    main()
