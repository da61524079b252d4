#!/usr/bin/env python3
"""Runs one Windows test under Wine, in network namespaces of its own.

  wine_netns.py --build DIR [--topology none|internet] [--display] -- COMMAND...

A COMMAND ending in .exe runs under Wine; any other (a script that starts
the program itself) runs as it is, in the same place and environment.

Wine sends echoes from its winedevice.exe, which lives in the network
namespace where the prefix's wineserver was started, not where the program
runs. So each run makes a namespace ("source"), a Wine prefix of its own (a
copy of a template made once per build) and starts that prefix's wineserver
inside the namespace, then checks that every process of the prefix is in it,
runs COMMAND there, ends the wineserver and removes everything. The
namespace resolves only the names in its own hosts file, and its resolver is
127.0.0.1, where nothing answers. Anything sent to an address outside
127.0.0.0/8 and 198.18.0.0/15 (::1 and fd00::/8) is counted and dropped in
the namespace; a run with any such packet fails.

Topology "none" is the namespace alone. "internet" adds two routers and a
namespace of hosts behind them (echo_responder, from tests/support):

  source 198.18.0.1 - 198.18.0.2 router 198.18.1.1 - 198.18.1.2 router
         198.18.2.1 - 198.18.2.2 hosts: 198.19.1.5 (5 ms), .23 (23 ms),
         .150 (150 ms), .99 (silent), an HTTP server on 198.18.2.2:8000

with the names delay5.test, delay23.test, delay150.test and silent.test
(and v6only.test, v6other.test at fd00::5 and fd00::6, with no route),
and the page http://198.18.2.2:8000/links.html. The test sees
FATHOMER_TEST_NETWORK=internet. With --display an X server of the run's own
(Xvfb) is started in the namespace, and Qt uses its windows platform (a
test program is given "-platform windows:fontengine=freetype").

Exits with COMMAND's status, 1 when a check fails, 77 (skip) without root or
network namespaces.
"""

import argparse
import fcntl
import json
import os
import random
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SKIP = 77

V6_ONLY = [("fd00::5", "v6only.test"), ("fd00::6", "v6other.test")]
HOSTS = [("198.19.1.5", 5, "delay5.test"), ("198.19.1.23", 23, "delay23.test"),
         ("198.19.1.150", 150, "delay150.test"), ("198.19.1.99", -1, "silent.test")]
PAGE = """<html><body>
<a href="http://delay23.test/pub/">a mirror</a>
<a href="http://delay5.test/pub/">another</a>
<a href="http://delay23.test/again/">the first again</a>
<a href="http://silent.test/">a silent one</a>
<a href="ftp://delay150.test/pub/">far away</a>
</body></html>
"""


def say(*what):
    print("wine_netns:", *what, file=sys.stderr, flush=True)


def sh(command, check=True):
    return subprocess.run(command, shell=True, check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True).stdout


class Namespace:
    def __init__(self, name):
        self.name = name
        sh(f"ip netns add {name}")
        self.run("ip link set lo up")

    def run(self, command):
        return sh(f"ip netns exec {self.name} sh -c {shlex.quote(command)}")

    def inode(self):
        return os.stat(f"/run/netns/{self.name}").st_ino

    def close(self):
        sh(f"ip netns pids {self.name} | xargs -r kill -9", check=False)
        sh(f"ip netns del {self.name}", check=False)
        shutil.rmtree(f"/etc/netns/{self.name}", ignore_errors=True)


def why_no_namespaces():
    if os.geteuid() != 0:
        return "needs root to make network namespaces"
    if not shutil.which("ip") or not shutil.which("nft"):
        return "needs ip (iproute2) and nft (nftables)"
    probe = f"fwprobe{os.getpid()}"
    if subprocess.run(["ip", "netns", "add", probe], capture_output=True).returncode != 0:
        return "cannot make network namespaces here"
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return ""


def wine_environment(config, prefix, display):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "WINEPATH": ";".join("Z:" + d.replace("/", "\\") for d in config["dll_dirs"]),
        "QT_PLUGIN_PATH": "Z:" + config["plugins"].replace("/", "\\"),
    })
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if display:
        env["DISPLAY"] = display
        # Qt's own FreeType draws a line edit's text under Wine; GDI's does not.
        env["QT_QPA_PLATFORM"] = "windows:fontengine=freetype"
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def locked(path, make):
    """Makes `path` once for all runs at the same time, with make(partial)."""
    if os.path.exists(path):
        return
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(path):
            partial = path + ".partial"
            shutil.rmtree(partial, ignore_errors=True)
            make(partial)
            os.rename(partial, path)


def make_template(config, partial):
    """A fresh prefix, made with its own wineserver in a namespace of its own."""
    ns = Namespace(f"fwt{os.getpid()}")
    try:
        env = wine_environment(config, partial, None)
        subprocess.run(["ip", "netns", "exec", ns.name, "wine", "wineboot", "-i"], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        subprocess.run(["ip", "netns", "exec", ns.name, "wineserver", "-w"], env=env,
                       timeout=120)
    finally:
        ns.close()


def make_responder(partial):
    os.makedirs(partial)
    subprocess.run(["g++", "-O2", "-std=c++20", "-o", os.path.join(partial, "echo_responder"),
                    os.path.join(SOURCE, "tests/support/echo_responder.cpp")], check=True)


def copy_prefix(template, prefix):
    """The template's files linked, not copied (Wine writes none of them in
    place), but for the registry's, which it rewrites."""
    subprocess.run(["cp", "-al", template, prefix], check=True)
    for name in os.listdir(prefix):
        if name.endswith(".reg"):
            path = os.path.join(prefix, name)
            shutil.copyfile(path, path + ".copy")
            os.replace(path + ".copy", path)


class Internet:
    """Two routers and the hosts behind them, beside the source namespace."""

    def __init__(self, source, tag, work, responder, hosts=HOSTS, page=PAGE):
        self.nodes = [source]
        self.responder = self.server = None
        try:
            self._build(tag, work, responder, hosts, page)
        except BaseException:
            self.close()  # what was made so far goes, the processes too
            raise

    def _build(self, tag, work, responder, hosts, page):
        source = self.nodes[0]
        self.nodes += [Namespace(f"{tag}{n}") for n in ("a", "b", "h")]
        for i in range(3):
            near, far = self.nodes[i], self.nodes[i + 1]
            sh(f"ip -n {near.name} link add right type veth peer name left netns {far.name}")
            near.run(f"ip addr add 198.18.{i}.1/24 dev right && ip link set right up")
            far.run(f"ip addr add 198.18.{i}.2/24 dev left && ip link set left up")
        source.run("ip route add default via 198.18.0.2")
        first, second, far = self.nodes[1:]
        for router in (first, second):
            router.run("sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0")
        first.run("ip route add 198.18.2.0/24 via 198.18.1.2 && "
                  "ip route add 198.19.0.0/16 via 198.18.1.2")
        second.run("ip route add 198.18.0.0/24 via 198.18.1.1 && "
                   "ip route add 198.19.0.0/16 via 198.18.2.2")
        far.run("ip route add default via 198.18.2.1 && "
                  "ip route add local 198.19.0.0/16 dev lo && "
                  "sysctl -qw net.ipv4.icmp_echo_ignore_all=1")
        table = os.path.join(work, "hosts.txt")
        with open(table, "w") as f:
            for address, delay, _ in hosts:
                f.write(f"{address} {delay}\n")
        ready = os.path.join(work, "ready")
        self.responder = subprocess.Popen(
            ["ip", "netns", "exec", far.name, responder, table, ready],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        site = os.path.join(work, "site")
        os.makedirs(site)
        with open(os.path.join(site, "links.html"), "w") as f:
            f.write(page)
        self.server = subprocess.Popen(
            ["ip", "netns", "exec", far.name, sys.executable, "-m", "http.server", "8000",
             "--bind", "198.18.2.2", "--directory", site],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            served = far.run("ss -Hltn 'sport = :8000'").strip()
            if os.path.exists(ready) and served:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the echo responder or the page server did not come up")

    def close(self):
        for p in (self.responder, self.server):
            if p:
                p.kill()
                p.wait()
        for ns in self.nodes[1:]:
            ns.close()


def guard_leaks(ns):
    """Counts and drops whatever the namespace sends past its own addresses."""
    ns.run("nft add table inet fathomer_leaks && "
           "nft add chain inet fathomer_leaks out "
           "\"{ type filter hook output priority 0; policy accept; }\" && "
           "nft add rule inet fathomer_leaks out "
           "ip daddr != \"{ 127.0.0.0/8, 198.18.0.0/15 }\" counter drop && "
           "nft add rule inet fathomer_leaks out "
           "ip6 daddr != \"{ ::1, fd00::/8, fe80::/10, ff02::/16 }\" counter drop")


def leaked(ns):
    listing = json.loads(ns.run("nft -j list table inet fathomer_leaks"))
    packets = 0
    for item in listing["nftables"]:
        for expression in item.get("rule", {}).get("expr", []):
            if "counter" in expression:
                packets += expression["counter"]["packets"]
    return packets


def prefix_processes(prefix):
    """The processes of this Wine prefix, by their environment."""
    found = []
    needle = f"WINEPREFIX={prefix}\0".encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle in f.read() + b"\0":
                    found.append(int(pid))
        except OSError:
            pass
    return found


def outside(prefix, ns):
    """The processes of the prefix that are not in the namespace."""
    stray = []
    for pid in prefix_processes(prefix):
        try:
            if os.stat(f"/proc/{pid}/ns/net").st_ino != ns.inode():
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace")
                stray.append(f"{pid} {command}")
        except OSError:
            pass
    return stray


def start_display(ns):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["ip", "netns", "exec", ns.name, "Xvfb", "-displayfd", str(write),
                             "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{number}"


def self_test(config, template):
    """The checks themselves: a wineserver of the prefix started outside the
    namespace is found there, and a packet the guard counts is counted. The
    one packet goes to 127.0.0.2, on the namespace's own loopback; no
    program runs under Wine, so nothing else is sent."""
    work = tempfile.mkdtemp(prefix="fathomer-wine-")
    prefix = os.path.join(work, "prefix")
    ns = Namespace(f"fwc{os.getpid() % 100000}")
    env = None
    problems = []
    try:
        guard_leaks(ns)
        ns.run("nft add rule inet fathomer_leaks out ip daddr 127.0.0.2 counter")
        sh(f"ip netns exec {ns.name} bash -c 'echo probe > /dev/udp/127.0.0.2/9' || true",
           check=False)
        if leaked(ns) < 1:
            problems.append("the guard's counters read nothing for a packet it counted")
        copy_prefix(template, prefix)
        env = wine_environment(config, prefix, None)
        subprocess.run(["wineserver", "-p"], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not outside(prefix, ns):
            problems.append("a wineserver of the prefix outside the namespace went unseen")
    finally:
        if env is not None:
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        ns.close()
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        say(p)
    if not problems:
        print("2 passed, 0 failed")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--topology", choices=("none", "internet"), default="none")
    parser.add_argument("--display", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("command", nargs="*")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    why = why_no_namespaces()
    if why:
        print(f"SKIP: {why}")
        return SKIP
    with open(os.path.join(args.build, "wine_test.json")) as f:
        config = json.load(f)
    template = os.path.join(args.build, "wine-template")
    locked(template, lambda partial: make_template(config, partial))
    helpers = os.path.join(args.build, "linux-helpers")
    locked(helpers, make_responder)
    if args.self_test:
        return self_test(config, template)

    tag = f"fw{os.getpid() % 100000}{random.randrange(100)}"
    work = tempfile.mkdtemp(prefix="fathomer-wine-")
    prefix = os.path.join(work, "prefix")
    source = Namespace(f"{tag}s")
    internet = xvfb = None
    env = None
    status = 1
    try:
        # The namespace's own resolver: its hosts file, and no name server.
        os.makedirs(f"/etc/netns/{source.name}")
        with open(f"/etc/netns/{source.name}/hosts", "w") as f:
            f.write(f"127.0.0.1 localhost\n127.0.1.1 {socket.gethostname()}\n::1 localhost\n")
            for address, _, name in HOSTS:
                f.write(f"{address} {name}\n")
            # Names with an IPv6 address only, which nothing answers: the
            # namespace has no route to them, and Wine no ICMPv6 echo.
            for address, name in V6_ONLY:
                f.write(f"{address} {name}\n")
        with open(f"/etc/netns/{source.name}/resolv.conf", "w") as f:
            f.write("nameserver 127.0.0.1\n")
        source.run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'")
        guard_leaks(source)
        if args.topology == "internet":
            internet = Internet(source, tag, work,
                                os.path.join(helpers, "echo_responder"))
        display = None
        if args.display:
            xvfb, display = start_display(source)
        copy_prefix(template, prefix)
        env = wine_environment(config, prefix, display)
        if args.topology == "internet":
            env["FATHOMER_TEST_NETWORK"] = "internet"
        inside = ["ip", "netns", "exec", source.name]
        # The prefix's wineserver, and the services it starts (winedevice.exe
        # among them), begin here, inside the namespace. Their output is not
        # the test's: they would hold its pipes open after it ends.
        subprocess.run(inside + ["wineserver", "-p"], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(inside + ["wine", "cmd", "/c", "exit"], env=env, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        stray = outside(prefix, source)
        if stray or not prefix_processes(prefix):
            say("the prefix's processes are not all in the namespace:", stray)
            return 1
        command = args.command
        if command[0].lower().endswith(".exe"):
            command = ["wine"] + command
            if display:
                # Wine leaves QT_QPA_PLATFORM out of a program's environment.
                command += ["-platform", env["QT_QPA_PLATFORM"]]
        status = subprocess.run(inside + command, env=env, stdin=subprocess.DEVNULL).returncode
        stray = outside(prefix, source)
        if stray:
            say("processes of the prefix ran outside the namespace:", stray)
            status = 1
        sent = leaked(source)
        if sent:
            say(f"{sent} packets went to addresses outside the namespace's own (dropped)")
            status = 1
        return status
    finally:
        if env is not None:
            subprocess.run(["ip", "netns", "exec", source.name, "wineserver", "-k"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["ip", "netns", "exec", source.name, "wineserver", "-w"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        if internet:
            internet.close()
        source.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
