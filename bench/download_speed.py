#!/usr/bin/env python3
"""The download speed stage beside the same downloads one after another with curl.

  bench/download_speed.py BUILD

BUILD is a build folder with the fathomer binary and echo_responder
(build/bench or build/test). In a network namespace of its own, 10 mirrors
at 198.18.0.10 to .19 answer echoes after delays that disagree with their
rates (echo_responder) and serve a 2 MiB file each (the stage's cap) over http (python's
http.server) through a token bucket of their own, 5 to 50 Mbit/s (tc htb with
a tbf under each class). Each of REPS rounds runs, in turn:

  - `fathomer --rank URL` (the walk alone) and `fathomer --rank URL --by rate`
    (the walk, then the stage): the stage's wall time is the difference of
    the two whole processes;
  - curl on each mirror, one after another, reading the same 2 MiB:
    `-w %{time_total} %{speed_download}`.

Targets: the stage's ranking in the order of curl's rates, and its wall time
at most the sum of curl's times divided by the concurrency (2), plus 10 %.
It prints two rows of bench/run's table, tab-separated: what, Fathomer,
peer, ratio, target, verdict; progress goes to stderr. A verdict holds only
when every round agrees; otherwise it is "NOISE". Root
is needed for the namespace. Other work on the machine shares its CPU.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

REPS = int(os.environ.get("REPS", "5"))
CONCURRENCY = 2
CAP = 2 << 20
MIRRORS = [  # address, echo delay in ms, rate in Mbit/s
    (f"198.18.0.{10 + i}", delay, rate)
    for i, (delay, rate) in enumerate(
        [(2, 5), (40, 50), (8, 10), (25, 35), (4, 15), (60, 45), (12, 20), (3, 40), (30, 25),
         (6, 30)])
]
PAGE = "198.18.0.30"


def say(*what):
    print("==", *what, file=sys.stderr, flush=True)


def sh(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


def inside(ns, argv, **kw):
    return subprocess.run(["ip", "netns", "exec", ns] + argv, **kw)


def main():
    build = sys.argv[1]
    fathomer = os.path.join(build, "fathomer")
    responder = os.path.join(build, "echo_responder")
    ns = f"fds{os.getpid()}"
    folder = tempfile.mkdtemp(prefix="fathomer-speed-")
    servers = []
    try:
        sh(f"ip netns add {ns}")
        run = lambda c: sh(f"ip netns exec {ns} sh -c '{c}'")
        run("ip link set lo up && ip link set lo mtu 1500")
        run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1")
        run("sysctl -qw net.ipv4.ping_group_range=\"0 2147483647\"")
        run("ip route add local 198.18.0.0/15 dev lo table local")
        run("tc qdisc add dev lo root handle 1: htb")
        with open(f"{folder}/hosts", "w") as hosts:
            for n, (address, delay, rate) in enumerate(MIRRORS):
                hosts.write(f"{address} {delay}\n")
                klass = f"1:{10 + n}"
                run(f"tc class add dev lo parent 1: classid {klass} htb rate 10gbit")
                run(f"tc qdisc add dev lo parent {klass} tbf rate {rate}mbit burst 32kb "
                    "latency 1s")
                run(f"tc filter add dev lo parent 1: protocol ip u32 match ip src {address}/32 "
                    f"match ip sport 80 0xffff flowid {klass}")
        os.makedirs(f"{folder}/www/pub")
        with open(f"{folder}/www/pub/file", "wb") as f:
            # What the stage reads of it, so that curl reads the same.
            f.write(os.urandom(CAP))
        with open(f"{folder}/www/list.html", "w") as f:
            for address, _, _ in MIRRORS:
                f.write(f'<a href="http://{address}/pub/file">{address}</a>\n')
        subprocess.Popen(["ip", "netns", "exec", ns, responder, f"{folder}/hosts",
                          f"{folder}/ready", f"{folder}/wire"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
        for address in [m[0] for m in MIRRORS] + [PAGE]:
            servers.append(subprocess.Popen(
                ["ip", "netns", "exec", ns, "python3", "-m", "http.server", "80", "--bind",
                 address, "--directory", f"{folder}/www"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL))
        deadline = time.time() + 10
        while not os.path.exists(f"{folder}/ready") or inside(
                ns, ["curl", "-s", "-o", "/dev/null", f"http://{PAGE}/list.html"]).returncode:
            if time.time() > deadline:
                raise RuntimeError("the mirrors did not start")
            time.sleep(0.1)

        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env["QT_QPA_PLATFORM"] = "offscreen"
        url = f"http://{PAGE}/list.html"

        def timed(argv):
            start = time.monotonic()
            out = inside(ns, argv, env=env, capture_output=True, text=True, check=True).stdout
            return time.monotonic() - start, out

        stage, curl_sum, orders_agree, within = [], [], [], []
        for rep in range(REPS):
            walk, _ = timed([fathomer, "--rank", url])
            both, ranked = timed([fathomer, "--rank", url, "--by", "rate"])
            ours = [line.split("\t")[0] for line in ranked.splitlines()]
            rates = []
            total = 0.0
            for address, _, _ in MIRRORS:
                _, out = timed(["curl", "-s", "-o", "/dev/null", "--max-time", "8", "-w", "%{time_total} %{speed_download}",
                                f"http://{address}/pub/file"])
                seconds, speed = out.split()
                total += float(seconds)
                rates.append((float(speed), address))
            theirs = [a for _, a in sorted(rates, reverse=True)]
            stage.append(both - walk)
            curl_sum.append(total)
            orders_agree.append(ours == theirs)
            within.append(both - walk <= total / CONCURRENCY * 1.1)
            say(f"round {rep + 1}: stage {both - walk:.2f} s (walk {walk:.2f} s), curl one "
                f"after another {total:.2f} s; order {'equal' if ours == theirs else 'differs'}"
                f"\n   fathomer {' '.join(ours)}\n   curl     {' '.join(theirs)}")

        def spread(values):
            return (f"median {statistics.median(values):.2f} s "
                    f"(min {min(values):.2f}, max {max(values):.2f})")

        def verdict(checks):
            return "PASS" if all(checks) else ("FAIL" if not any(checks) else "NOISE")

        ratio = statistics.median(stage) / statistics.median(curl_sum)
        print(f"Download speed stage, 10 mirrors\t{spread(stage)}\t"
              f"curl one by one {spread(curl_sum)}\t{ratio:.2f}\t"
              f"<= sum/{CONCURRENCY} + 10 %\t{verdict(within)}")
        print(f"  its ranking\t{sum(orders_agree)}/{REPS} rounds\tcurl's rate order\t-\t"
              f"the same order\t{verdict(orders_agree)}")
    finally:
        for s in servers:
            s.kill()
        subprocess.run(f"ip netns pids {ns} | xargs -r kill -9; ip netns del {ns}", shell=True,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
