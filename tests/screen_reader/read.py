#!/usr/bin/python3
"""Reads the main window through the desktop's accessibility stack, as a
screen reader would: the window on a private X server (Xvfb), a private
session bus (dbus-run-session) with the AT-SPI bus and registry that
at-spi2-core starts on it, and this script as the AT-SPI client.

After a Ping, the address, the results log, the average and the history rows
must be readable (a row as its host and average together), each field must
name the label it is labelled by, and the end of the Ping must be announced.
The Help window's topic must read as its text and take the focus when chosen;
each change must be told as it happens, rows added to and cleared from the
history lists included. During Ping all links over a page of hosts measured
ahead in bursts, every read of the window, sampled as often as the bus
allows, must find the host, address, log, average, history and caption of
one state of the walk, and its end must be announced.

    read.py WINDOW_PROGRAM
Exits 77 (skipped) when a tool it needs is missing.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
SESSION_MARK = "FATHOMER_SCREEN_READER_SESSION"
APP_NAME = "fathomer-screen-reader-window"
WAIT_S = 60  # for anything the window or the bus has to do; generous under load

WALK_URL = "http://page.example/"
WALK_HOSTS = ["h%d.example" % i for i in range(100)]  # as the window's page lists them
WORKING = "Fathomer ... Working ..."

PING_TOPIC = ("By hitting this button the Fathomer will connect to the server you named "
              "in the 'Host Name' box and ping it five times returning the average speed "
              "for that connection.")


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def client_library():
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        return Atspi, GLib
    except (ImportError, ValueError) as e:
        skip("no AT-SPI client for Python (%s); scripts/install-deps --test installs "
             "gir1.2-atspi-2.0 and python3-gi" % e)


def check_tools():
    for tool in ("Xvfb", "dbus-run-session"):
        if not shutil.which(tool):
            skip("%s is missing; scripts/install-deps --test installs it" % tool)
    if not any(os.access(p, os.X_OK) for p in ("/usr/libexec/at-spi-bus-launcher",
                                               "/usr/lib/at-spi2-core/at-spi-bus-launcher")):
        skip("the AT-SPI bus launcher is missing; scripts/install-deps --test installs "
             "at-spi2-core")
    client_library()


def start_x_server():
    """Xvfb on a display number it picks itself; returns (process, display)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + WAIT_S
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready, _, _ = select.select([read_end], [], [], max(0, left))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def in_own_session(script):
    """Runs `script` again, with the same arguments, on a session bus of its
    own and with a runtime folder of its own, where the AT-SPI bus puts its
    socket, both gone with it: nothing of the desktop's (or another test's)
    reaches the window or the reader. Exits with its status; returns where
    it already runs so."""
    if os.environ.get(SESSION_MARK) == "1":
        return
    runtime = tempfile.mkdtemp(prefix="fathomer-atspi-")
    try:
        env = dict(os.environ, **{SESSION_MARK: "1"}, XDG_RUNTIME_DIR=runtime)
        status = subprocess.run(["dbus-run-session", "--", sys.executable,
                                 os.path.abspath(script)] + sys.argv[1:], env=env).returncode
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(status)


def window_env(display):
    """The environment of a window on `display` with its accessibility bridge on."""
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    if "ASAN_OPTIONS" in env:
        # libxkbcommon-x11 hands strndup a name that is not NUL-terminated
        # but no longer than the bound, which strict checks take for an
        # overflow; the program's own code is checked as strictly as ever.
        env["ASAN_OPTIONS"] += ":strict_string_checks=0"
    return env


def end(*processes):
    """Ends each process started (None for one that was not)."""
    for process in processes:
        if process is not None:
            process.kill()
            process.wait()


class Reader:
    def __init__(self, Atspi, GLib):
        self.Atspi, self.GLib = Atspi, GLib
        self.failures = []
        self.process = None  # the window's, once started
        self.display = None  # the X display it is on
        self.changed = set()  # (event type, name of the object) of each change told
        self.announced = []  # what notifications said, in order
        self.focused = []  # names of the objects the focus went to, in order
        Atspi.init()
        Atspi.set_timeout(15000, 30000)
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:text-changed")
        self.listener.register("object:children-changed")
        # Qt sends children removed only to a client that hears of states too,
        # as every screen reader does.
        self.listener.register("object:state-changed")
        self.listener.register("focus:")

    def on_event(self, event):
        try:
            kind = event.type.split(":")
            name = event.source.get_name()
            self.changed.add((kind[1] if len(kind) > 1 else kind[0], name))
            if event.type == "object:state-changed:showing" and event.detail1 == 1 and \
                    event.source.get_role() == self.Atspi.Role.NOTIFICATION:
                self.announced.append(name)
            if event.type == "object:state-changed:focused" and event.detail1 == 1:
                self.focused.append(name)
        except self.GLib.Error:
            pass

    def pump(self):
        context = self.GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def wait_for(self, what, probe):
        deadline = time.monotonic() + WAIT_S
        while True:
            if self.process is not None and self.process.poll() is not None:
                raise RuntimeError("the window ended (exit code %d) while waiting for %s"
                                   % (self.process.returncode, what))
            self.pump()
            try:
                value = probe()
            except self.GLib.Error:
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise RuntimeError("timed out waiting for " + what)
            time.sleep(0.02)

    def check(self, what, got, want):
        if got != want:
            self.failures.append("%s: got %r, want %r" % (what, got, want))

    # --- the tree ---

    def children(self, node):
        out = []
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                out.append(child)
        return out

    def descendants(self, node):
        for child in self.children(node):
            yield child
            yield from self.descendants(child)

    def find(self, root, name, role=None):
        for node in self.descendants(root):
            if node.get_name() == name and (role is None or node.get_role() == role):
                return node
        return None

    def app(self):
        desktop = self.Atspi.get_desktop(0)
        for app in self.children(desktop):
            if app.get_name() == APP_NAME:
                return app
        return None

    def window(self, app, title):
        for node in self.children(app):
            if node.get_name() == title and node.get_role() == self.Atspi.Role.FRAME:
                return node
        return None

    def text(self, node):
        return self.Atspi.Text.get_text(node, 0, -1)

    def labels(self, node):
        out = []
        for relation in node.get_relation_set():
            if relation.get_relation_type() == self.Atspi.RelationType.LABELLED_BY:
                out += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
        return out

    def press(self, button):
        self.Atspi.Action.do_action(button, 0)

    def field(self, root, name):
        node = self.find(root, name)
        if node is None:
            raise RuntimeError("no control named %r in %r" % (name, root.get_name()))
        return node

    # --- what a screen reader user needs ---

    def read(self):
        app = self.wait_for("the window on the accessibility bus", self.app)
        # Every read goes to the window itself, never to a cache.
        app.set_cache_mask(self.Atspi.Cache.NONE)
        main = self.wait_for("the main window", lambda: self.window(app, "Fathomer"))

        host = self.field(main, "Host Name")
        self.Atspi.EditableText.set_text_contents(host, "target")
        self.press(self.field(main, "Ping"))
        hosts = self.field(main, "History: hosts")
        self.wait_for("the history row of the Ping", lambda: hosts.get_child_count() == 1)

        address = self.field(main, "IPAddress")
        self.check("IPAddress's text", self.text(address), "10.0.0.1")
        results = self.field(main, "Results")
        self.check("the results log", self.text(results),
                   "\n".join(["  10.0.0.1: Bytes = 32 Time = 7"] * 5))
        average = self.field(main, "Average")
        self.check("the average", self.text(average), "7")
        # A row reads as one in either list: host and average together.
        self.check("the history's hosts", [c.get_name() for c in self.children(hosts)],
                   ["target, 7 ms"])
        averages = self.field(main, "History: averages")
        self.check("the history's averages", [c.get_name() for c in self.children(averages)],
                   ["target, 7 ms"])
        self.wait_for_announcement("Ping done: target, 7 ms")

        for name, label in (("Linking URL", "Linking URL:"), ("Host Name", "Host Name:"),
                            ("IPAddress", "IPAddress:"), ("Average", "Average:")):
            self.check(name + " labelled by", self.labels(self.field(main, name)), [label])

        for name in ("IPAddress", "Results", "Average"):
            self.wait_for_change("text-changed", name)
        for name in ("History: hosts", "History: averages"):
            self.wait_for_change("children-changed", name)

        self.changed.clear()
        self.press(self.field(main, "Clear All"))
        self.wait_for("the history cleared", lambda: hosts.get_child_count() == 0)
        for name in ("History: hosts", "History: averages"):
            self.wait_for_change("children-changed", name)

        self.press(self.field(main, "Help"))
        help_window = self.wait_for("the Help window", lambda: self.window(app, "Help"))
        topic = self.field(help_window, "Help topic")
        self.check("the topic before any is chosen", self.text(topic), "")
        self.focused.clear()
        self.press(self.field(help_window, "Ping"))
        try:
            self.wait_for("the Ping topic", lambda: self.text(topic) == PING_TOPIC)
        except RuntimeError:
            self.check("the Ping topic", self.text(topic), PING_TOPIC)
        self.wait_for_change("text-changed", "Help topic")
        # The topic chosen takes the focus, so that a screen reader reads it.
        try:
            self.wait_for("the focus on the topic", lambda: "Help topic" in self.focused)
        except RuntimeError as e:
            self.failures.append("%s (the focus went to %r)" % (e, self.focused))

        self.walk(main)

    # --- one moment for every read ---

    def moment(self, main, fields, lists):
        """One pass over what the window shows, field by field, as a screen
        reader reads it."""
        out = [main.get_name()] + [self.text(f) for f in fields]
        for rows in lists:
            count = rows.get_child_count()
            last = rows.get_child_at_index(count - 1).get_name() if count else None
            out += [count, last]
        return tuple(out)

    def walk(self, main):
        fields = [self.field(main, n) for n in ("Host Name", "IPAddress", "Results", "Average")]
        lists = [self.field(main, n) for n in ("History: hosts", "History: averages")]
        self.Atspi.EditableText.set_text_contents(self.field(main, "Linking URL"), WALK_URL)
        self.announced.clear()
        self.press(self.field(main, "Ping all links"))
        done = "Ping all links done: %d hosts" % len(WALK_HOSTS)
        deadline = time.monotonic() + WAIT_S
        read, during, wrong = 0, 0, []
        while done not in self.announced:
            if time.monotonic() > deadline:
                self.failures.append("timed out waiting for %r (heard %r)"
                                     % (done, self.announced))
                return
            self.pump()
            try:
                # Read twice: a pass that a change came in the middle of
                # reads differently the second time, and is left out.
                first = self.moment(main, fields, lists)
                if first != self.moment(main, fields, lists):
                    continue
            except self.GLib.Error:
                continue
            read += 1
            why = inconsistency(first)
            if why:
                wrong.append("%s in %r" % (why, first))
            if 0 < first[5] < len(WALK_HOSTS):
                during += 1
        print("the walk: %d reads, %d of them while it ran, %d mixing states"
              % (read, during, len(wrong)))
        if wrong:
            self.failures.append("%d of %d reads mix states of the walk, first: %s"
                                 % (len(wrong), read, "; ".join(wrong[:3])))
        if during < 3:
            self.failures.append("only %d of %d reads came while the walk ran" % (during, read))

    def wait_for_announcement(self, said):
        try:
            self.wait_for("the announcement %r" % said, lambda: said in self.announced)
        except RuntimeError as e:
            self.failures.append("%s (heard %r)" % (e, self.announced))

    def wait_for_change(self, kind, name):
        try:
            self.wait_for("%s told for %s" % (kind, name), lambda: (kind, name) in self.changed)
        except RuntimeError as e:
            self.failures.append(str(e))


def address_of(host):
    i = WALK_HOSTS.index(host)
    return "10.1.%d.%d" % (i // 250, i % 250 + 1)


def mean_half_even(times):
    whole, part = divmod(sum(times), len(times))
    if 2 * part > len(times) or (2 * part == len(times) and whole % 2):
        whole += 1
    return whole


def inconsistency(moment):
    """Why no state of the walk, one host after the other, looks like
    `moment`; None when one does."""
    caption, host, address, log, average, rows, last, other_rows, other_last = moment
    if (rows, last) != (other_rows, other_last):
        return "the two lists differ"
    if rows and not last.startswith(WALK_HOSTS[rows - 1] + ", "):
        return "the last row is not the page's host %d" % rows
    lines = log.split("\n") if log else []
    if host == "" and rows == 0 and not lines:
        return None  # before the first host
    if host not in WALK_HOSTS:
        return "the host is not the page's"
    times = []
    for line in lines:
        head = "  %s: Bytes = 32 Time = " % address_of(host)
        if not line.startswith(head) or not line[len(head):].isdigit():
            return "a line of the log is not the host's"
        times.append(int(line[len(head):]))
    if len(lines) == 5:
        if host != WALK_HOSTS[rows - 1] if rows else True:
            return "a host measured but not listed last"
        if last != "%s, %s ms" % (host, average):
            return "the average is not the last row's"
    else:
        if rows >= len(WALK_HOSTS) or host != WALK_HOSTS[rows]:
            return "the host is not the one after the last row"
        if average != (str(mean_half_even(times)) if times else ""):
            return "the average is not the log's"
    if lines and address != address_of(host):
        return "the address is not the host's"
    if not lines and address not in (address_of(host), address_of(WALK_HOSTS[rows - 1])
                                     if rows else ""):
        return "the address is neither the host's nor the one before"
    if caption != WORKING and not (rows == len(WALK_HOSTS) and len(lines) == 5):
        return "the caption is idle before the walk's end"
    return None


def run_reading(script, doc, window_arguments, read_window, passed):
    """The whole of a test of `script` (usage `doc`): the window program
    named on the command line, with `window_arguments`, on a private X
    server and session bus, read by `read_window(reader)`. Prints PASS and
    `passed`, or FAIL and why; returns the exit status."""
    if len(sys.argv) != 2:
        sys.exit(doc)
    check_tools()
    in_own_session(script)

    Atspi, GLib = client_library()
    xvfb, display = start_x_server()
    window = None
    try:
        reader = Reader(Atspi, GLib)
        reader.display = display
        window = reader.process = subprocess.Popen([sys.argv[1]] + window_arguments,
                                                   env=window_env(display))
        read_window(reader)
        if reader.failures:
            shown = reader.failures[:20]
            if len(reader.failures) > len(shown):
                shown.append("... and %d more" % (len(reader.failures) - len(shown)))
            print("FAIL:\n  " + "\n  ".join(shown))
            return 1
        print("PASS: " + passed)
        return 0
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        end(window, xvfb)


def main():
    return run_reading(__file__, __doc__, [], Reader.read,
                       "the address, the log, the average, the history and the Help topic read "
                       "as shown, each field with its label, each change told, the ends "
                       "announced, every read during a walk of one state")


if __name__ == "__main__":
    sys.exit(main())
