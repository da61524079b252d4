#!/usr/bin/env python3
"""The start and the end of `fathomer -f LIST` and `fathomer --rank URL`
beside fping over the same few hundred hosts of the simulated internet.

  bench/rank_ends.py BUILD          BUILD holds fathomer and echo_responder
  COUNT=300 REPS=5 INTERVAL=0.001   the defaults
  TRACE=1                           one traced run of each as well
  BEFORE=OTHER_BUILD                the same runs of OTHER_BUILD's fathomer
                                    (a build before a change) in each round

Each of REPS rounds runs, taking turns, `fping -c 5 -q -i INTERVAL -p 20
-t 2700 -f LIST`, `fathomer -f LIST` and `fathomer --rank URL` (which
first fetches the page of the same hosts from a local server), each as a
whole process from fork to exit. All three end with the last silent host's
2.7 s wait, so what one takes beyond another is its start and its end.
Printed: each one's wall and CPU time, and each of Fathomer's beside the
fping of its round, median (least-most). With TRACE=1, one run of each
under `perf trace` too: from exec to the first echo, to the last echo,
and the end beyond the last echo's 2.7 s wait (the tracing slows each
echo's send a little, so these are for where the time goes, not for the
comparison).

With BEFORE set, each round also runs that build's `-f` and `--rank`, and
each of this build's runs is printed beside that build's of its round too.

Root is needed for the namespace. The machine may be shared: run it more
than once before believing a difference of a millisecond or two.
"""

import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simulated  # noqa: E402  (the simulated internet and its runs)

COUNT = int(os.environ.get("COUNT", "300"))
REPS = int(os.environ.get("REPS", "5"))
INTERVAL = float(os.environ.get("INTERVAL", "0.001"))


def spread(values, scale=1e3, unit="ms"):
    values = [v * scale for v in values]
    return (f"{statistics.median(values):8.1f} {unit} "
            f"({min(values):.1f} to {max(values):.1f})")


def traced(ns, argv, folder, name):
    """Runs argv in the namespace under `perf trace` (which does not stop
    the process at each call, as strace does); the milestones of its run in
    ms from exec: the first echo, the last echo, and the end beyond the
    last echo's 2.7 s wait."""
    log = os.path.join(folder, f"{name}.trace")
    subprocess.run(["ip", "netns", "exec", ns.name, *simulated.PINGERS, "perf", "trace", "-T",
                    "-o", log, "-e", "sendto,exit_group,sched:sched_process_exec", *argv],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    exec_at = None
    sends, end = [], None
    with open(log) as f:
        for line in f:
            fields = line.split()
            try:
                at = float(fields[0])
            except (ValueError, IndexError):
                continue
            if "sched:sched_process_exec" in line and exec_at is None:
                exec_at = at
            # Echo requests only: a page's transfer sends on a TCP socket
            # with flags and no address.
            elif "sendto(" in line and "addr_len" in line:
                sends.append(at)
            elif "exit_group(" in line:
                end = at
    if exec_at is None or not sends or end is None:
        return None
    return {"first echo": sends[0] - exec_at, "last echo": sends[-1] - exec_at,
            "end beyond the last echo's 2.7 s": end - sends[-1] - 2700, "echoes": len(sends)}


def main():
    build = sys.argv[1]
    before = os.environ.get("BEFORE")
    builds = [("", build)] + ([("before ", before)] if before else [])
    addresses, delays, silent = simulated.internet_hosts(COUNT)
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        page = simulated.write(folder, f"internet{COUNT}.html", simulated.page_of(addresses))
        hosts = simulated.write(folder, f"internet{COUNT}.hosts",
                                "".join(a + "\n" for a in addresses))
        ns = simulated.simulated_internet(build, folder, COUNT, addresses, delays, silent)
        runs = {"fping": []}
        wrong = set()
        try:
            url = simulated.served(ns, folder, page)
            for r in range(REPS):
                simulated.say(f"{COUNT} hosts: round {r + 1} of {REPS}")
                runs["fping"].append(simulated.fping_run(ns, hosts, INTERVAL))
                if simulated.fping_loss(runs["fping"][-1], addresses, delays, silent):
                    wrong.add("fping lost answers in a round")
                for how, source in (("-f", hosts), ("--rank", url)):
                    for which, program in builds:
                        name = which + how
                        runs.setdefault(name, []).append(simulated.rank(ns, program, how, source))
                        problem = simulated.history_check(runs[name][-1]["rows"], addresses,
                                                          delays, silent, False)
                        if problem:
                            wrong.add(f"{name}: {problem}")
            traces = {}
            if os.environ.get("TRACE"):
                options = ["-i", f"{INTERVAL:g}", "-p", "20", "-t", "2700"]
                for name, argv in (("fping", ["fping", "-c", "5", "-q", *options, "-f", hosts]),
                                   ("-f", [f"{build}/fathomer", "-f", hosts]),
                                   ("--rank", [f"{build}/fathomer", "--rank", url])):
                    traces[name] = traced(ns, argv, folder, name.strip("-"))
        finally:
            ns.close()

    print(f"{COUNT} hosts of the simulated internet, a tenth silent; {REPS} rounds taking "
          f"turns, whole processes; load {os.getloadavg()[0]:.1f} at the end")
    print(f"  fping -c 5 -q -i {INTERVAL:g} -p 20 -t 2700: "
          f"wall {spread([t['wall'] for t in runs['fping']])}, "
          f"CPU {spread([t['cpu'] for t in runs['fping']])}")
    for how in ("-f", "--rank"):
        for which, _ in builds:
            ours = runs[which + how]
            behind = [o["wall"] - t["wall"] for o, t in zip(ours, runs["fping"])]
            cpu = [o["cpu"] / t["cpu"] for o, t in zip(ours, runs["fping"])]
            print(f"  {which}fathomer {how:7} wall {spread([o['wall'] for o in ours])}, "
                  f"CPU {spread([o['cpu'] for o in ours])}")
            print(f"      beside fping: {spread(behind)} later, CPU "
                  f"{statistics.median(cpu):.2f}x ({min(cpu):.2f} to {max(cpu):.2f})")
        if before:
            ours, theirs = runs[how], runs["before " + how]
            gained = [t["wall"] - o["wall"] for o, t in zip(ours, theirs)]
            saved = [t["cpu"] - o["cpu"] for o, t in zip(ours, theirs)]
            print(f"      this build beside the one before: {spread(gained)} sooner, "
                  f"{spread(saved)} less CPU")
    for problem in sorted(wrong):
        print(f"  WRONG: {problem}")
    if traces:
        print("  traced once each (ms from exec):")
        for name, milestones in traces.items():
            if milestones is None:
                print(f"    {name:7} no echo seen")
                continue
            print(f"    {name:7} " + ", ".join(
                f"{k} {v:.1f}" if isinstance(v, float) else f"{k} {v}"
                for k, v in milestones.items()))


if __name__ == "__main__":
    main()
