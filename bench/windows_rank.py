#!/usr/bin/env python3
"""fathomer --rank of the Linux build beside the Windows build under Wine.

  bench/windows_rank.py LINUX_FATHOMER WINDOWS_BUILD

LINUX_FATHOMER is a Linux build's program (build/test/fathomer);
WINDOWS_BUILD the Windows build folder (build/windows/build), whose
fathomer.exe runs under Wine. Root is needed for the namespaces.

Both rank the same page in the same namespaces (tests/windows/wine_netns.py's
internet): HOSTS hosts behind two routers answering after 10 to 300 ms each
(echo_responder, a fixed seed), a tenth of them silent; then RATE_HOSTS hosts
that answer at once, for the echo rate at Windows' bound of echoes in flight.
Whole process beside whole process, wall time, REPS pairs taking turns (the
Windows one first in every other pair); Wine's start-up (a --version run)
is given beside. Each pair's rankings are compared: the same hosts, and how
far apart their averages are. Prints a table and writes nothing else.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "windows"))
import wine_netns  # noqa: E402

REPS = int(os.environ.get("REPS", "5"))
HOSTS = int(os.environ.get("HOSTS", "300"))
RATE_HOSTS = int(os.environ.get("RATE_HOSTS", "1000"))
SEED = 3141


def address(i):
    return f"198.19.{1 + i // 250}.{1 + i % 250}"


def simulated(count, answer_at_once):
    rng = random.Random(SEED)
    hosts = []
    for i in range(count):
        if answer_at_once:
            delay = 0
        else:
            delay = -1 if i % 10 == 7 else rng.randint(10, 300)
        hosts.append((address(i), delay, ""))
    return hosts


def page_of(hosts):
    return "<html>\n" + "".join(f'<a href="http://{a}/pub/">{a}</a>\n' for a, _, _ in hosts) + \
        "</html>\n"


def timed(inside, env, argv):
    # Standard error goes to a file, not a pipe: Wine's own explorer.exe,
    # which the program's first window (Qt's hidden one) starts, inherits it
    # and keeps it for a second after the program has ended, and a pipe's
    # reader would wait for that. The time is the program's, to its exit.
    with tempfile.TemporaryFile(mode="w+") as errors:
        start = time.monotonic()
        run = subprocess.run(inside + argv, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=errors, text=True)
        wall = time.monotonic() - start
        if run.returncode != 0:
            errors.seek(0)
            raise RuntimeError(f"{argv[:2]} exited {run.returncode}: {errors.read()[-500:]}")
    ranking = {}
    for line in run.stdout.splitlines():
        host, _, average = line.rstrip("\r").partition("\t")
        if average:
            ranking[host] = int(average)
    return wall, ranking


def spread(values):
    return f"{statistics.median(values):.2f} s ({min(values):.2f}-{max(values):.2f})"


def compare(name, hosts, inside, env, linux, windows):
    url = "http://198.18.2.2:8000/links.html"
    linux_argv = [linux, "--rank", url]
    windows_argv = ["wine", windows, "--rank", url]
    walls = {"linux": [], "windows": []}
    apart = 0
    for rep in range(REPS):
        order = [("linux", linux_argv), ("windows", windows_argv)]
        if rep % 2:
            order.reverse()
        rankings = {}
        for which, argv in order:
            wall, rankings[which] = timed(inside, env, argv)
            walls[which].append(wall)
        if set(rankings["linux"]) != set(rankings["windows"]) or len(rankings["linux"]) != len(
                hosts):
            raise RuntimeError(f"{name}: the rankings name other hosts")
        apart = max([apart] + [abs(rankings["linux"][h] - rankings["windows"][h])
                               for h in rankings["linux"]])
        print(f"== {name} pair {rep + 1}: Linux {walls['linux'][-1]:.2f} s, "
              f"Windows {walls['windows'][-1]:.2f} s", file=sys.stderr, flush=True)
    ratio = statistics.median(walls["windows"]) / statistics.median(walls["linux"])
    return walls, ratio, apart


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    linux = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2])
    windows = os.path.join(build, "fathomer.exe")
    why = wine_netns.why_no_namespaces()
    if why:
        print(f"SKIP: {why}")
        return 77
    import json
    with open(os.path.join(build, "wine_test.json")) as f:
        config = json.load(f)
    template = os.path.join(build, "wine-template")
    wine_netns.locked(template, lambda partial: wine_netns.make_template(config, partial))
    helpers = os.path.join(build, "linux-helpers")
    wine_netns.locked(helpers, wine_netns.make_responder)
    responder = os.path.join(helpers, "echo_responder")

    rows = []
    for name, hosts in (("ranking", simulated(HOSTS, False)),
                        ("echo rate", simulated(RATE_HOSTS, True))):
        work = tempfile.mkdtemp(prefix="fathomer-bench-")
        tag = f"fb{os.getpid() % 10000}{len(rows)}"
        source = wine_netns.Namespace(f"{tag}s")
        internet = None
        env = None
        try:
            source.run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'")
            os.makedirs(f"/etc/netns/{source.name}", exist_ok=True)
            with open(f"/etc/netns/{source.name}/resolv.conf", "w") as f:
                f.write("nameserver 127.0.0.1\n")
            wine_netns.guard_leaks(source)
            internet = wine_netns.Internet(source, tag, work, responder, hosts, page_of(hosts))
            prefix = os.path.join(work, "prefix")
            wine_netns.copy_prefix(template, prefix)
            env = wine_netns.wine_environment(config, prefix, None)
            inside = ["ip", "netns", "exec", source.name]
            subprocess.run(inside + ["wineserver", "-p"], env=env, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run(inside + ["wine", "cmd", "/c", "exit"], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if wine_netns.outside(prefix, source):
                raise RuntimeError("the prefix's processes are not all in the namespace")
            starts = []
            for _ in range(REPS):
                start = time.monotonic()
                subprocess.run(inside + ["wine", windows, "--version"], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True)
                starts.append(time.monotonic() - start)
            walls, ratio, apart = compare(name, hosts, inside, env, linux, windows)
            if wine_netns.leaked(source):
                raise RuntimeError("packets went past the namespace's own addresses")
            echoes = 5 * len(hosts)
            rows.append((name, len(hosts), walls, ratio, apart, starts, echoes))
        finally:
            if env is not None:
                subprocess.run(["ip", "netns", "exec", source.name, "wineserver", "-k"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if internet:
                internet.close()
            source.close()
            subprocess.run(["rm", "-rf", work])

    print("what\thosts\tLinux wall\tWindows (Wine) wall\tratio\tWine start-up\t"
          "averages apart\techoes/s Linux\techoes/s Windows")
    for name, count, walls, ratio, apart, starts, echoes in rows:
        print(f"{name}\t{count}\t{spread(walls['linux'])}\t{spread(walls['windows'])}\t"
              f"{ratio:.2f}\t{statistics.median(starts):.2f} s\tup to {apart} ms\t"
              f"{echoes / statistics.median(walls['linux']):.0f}\t"
              f"{echoes / statistics.median(walls['windows']):.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
