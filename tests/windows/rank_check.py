#!/usr/bin/env python3
"""fathomer.exe --rank over the page that wine_netns.py's internet serves,
and --file over a list with hosts Wine cannot send echoes to.

  rank_check.py FATHOMER.EXE

Run by wine_netns.py inside the namespace, where Wine is set up. The ranking
is the page's hosts fastest first, host and average apart by a tab, each
average the host's set delay or a little more (3000 for the silent one):
with many echoes in flight Wine returns one now and then a few tens of
milliseconds late.
"""

import json
import re
import subprocess
import sys

EXPECTED = [("delay5.test", 5), ("delay23.test", 23), ("delay150.test", 150),
            ("silent.test", 3000)]


def without_ipv6_echoes(program):
    """Wine 8 has no ICMPv6 echo: in a list with two hosts of an IPv6 address
    only, those are "not sent" and the one between them is measured, and
    standard error says why once."""
    listed = "v6only.test\ndelay5.test\nv6other.test\n"
    run = subprocess.run(["wine", program, "--file", "-", "--format", "json"], input=listed,
                         capture_output=True, text=True, timeout=300)
    problems = []
    try:
        status = {row["host"]: row["status"] for row in json.loads(run.stdout)}
    except (ValueError, KeyError, TypeError):
        status = None
    if status != {"v6only.test": "not sent", "delay5.test": None, "v6other.test": "not sent"}:
        problems.append(f"--file without IPv6 echoes gave {status!r}")
    told = [line for line in run.stderr.splitlines() if "Unable to Send IPv6 Echoes" in line]
    if len(told) != 1 or "fd00::5" not in told[0]:
        problems.append(f"--file without IPv6 echoes told {told!r} on standard error")
    if problems:
        print("stdout:", run.stdout, "stderr:", run.stderr, sep="\n", file=sys.stderr)
    return problems


def main():
    run = subprocess.run(["wine", sys.argv[1], "--rank", "http://198.18.2.2:8000/links.html"],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    rows = [line.rstrip("\r") for line in run.stdout.splitlines() if line.strip()]
    problems = []
    if run.returncode != 0:
        problems.append(f"exit status {run.returncode}")
    if len(rows) != len(EXPECTED):
        problems.append(f"{len(rows)} rows for {len(EXPECTED)} hosts")
    for row, (host, delay) in zip(rows, EXPECTED):
        m = re.fullmatch(r"(\S+)\t(\d+)", row)
        if not m or m.group(1) != host:
            problems.append(f"row {row!r} where {host} was expected")
            continue
        average = int(m.group(2))
        # As the window's walk allows: one late echo in five under Wine.
        if not (delay <= average <= delay + 20 if delay < 3000 else average == 3000):
            problems.append(f"{host} averaged {average} ms at a set delay of {delay} ms")
    problems += without_ipv6_echoes(sys.argv[1])
    if problems:
        print("--rank:", "; ".join(problems), file=sys.stderr)
        print("stdout:", run.stdout, "stderr:", run.stderr, sep="\n", file=sys.stderr)
        return 1
    print(f"{len(EXPECTED)} passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
