#!/usr/bin/python3
"""Reads the Watch window of the real program, started as
`fathomer --watch 127.0.0.1 127.0.0.2`, through the desktop's accessibility
stack on a private X server and session bus (as read.py does): the legend
must read row by row, each row's first cell as the whole row in words, and
Pause must be a button a screen reader can press. A screenshot of the X
server (xwd) must show, within the graph's place on the screen, the line of
a host in its colour along the 0 ms axis, and each host's swatch in the
legend.

    watch.py FATHOMER
Exits 77 (skipped) when a tool it needs is missing or ICMP echoes are not
permitted here.
"""

import colorsys
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import read  # noqa: E402  the same private desktop and client

HOSTS = ["127.0.0.1", "127.0.0.2"]
# The tones the graph gives its first two hosts on its dark background.
TONES = [(0x56, 0xb4, 0xe9), (0xe6, 0x9f, 0x00)]


class Screenshot:
    """The root window of DISPLAY as xwd writes it (a TrueColor ZPixmap of
    24 or 32 bits a pixel, as Xvfb gives): its pixels as (r, g, b)."""

    def __init__(self, display):
        data = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                              check=True, capture_output=True).stdout
        f = struct.unpack(">25I", data[:100])
        header_size, pixmap_format, bits, self.width, self.height = f[0], f[2], f[11], f[4], f[5]
        if pixmap_format != 2 or bits not in (24, 32):
            raise RuntimeError("xwd gave format %d at %d bits a pixel" % (pixmap_format, bits))
        self.little = f[7] == 0
        self.size = bits // 8
        self.line = f[12]
        self.masks = f[14:17]
        self.pixels = memoryview(data)[header_size + 12 * f[19]:]

    def at(self, x, y):
        i = y * self.line + self.size * x
        v = int.from_bytes(self.pixels[i:i + self.size], "little" if self.little else "big")
        out = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            out.append((v & mask) >> shift)
        return tuple(out)

    def near(self, area, tone, by_hue):
        """The (x, y) of the pixels within AREA (x, y, w, h) of TONE: the same
        hue, however faint an antialiased edge makes it, or within a few
        steps of it exactly."""
        x0, y0, w, h = area
        want = colorsys.rgb_to_hsv(*(c / 255 for c in tone))[0]
        found = []
        for y in range(max(0, y0), min(self.height, y0 + h)):
            for x in range(max(0, x0), min(self.width, x0 + w)):
                c = self.at(x, y)
                if by_hue:
                    hue, sat, val = colorsys.rgb_to_hsv(*(v / 255 for v in c))
                    apart = abs(hue - want)
                    if sat > 0.4 and val > 0.25 and min(apart, 1 - apart) < 15 / 360:
                        found.append((x, y))
                elif sum(abs(a - b) for a, b in zip(c, tone)) < 24:
                    found.append((x, y))
        return found


def extents(Atspi, node):
    e = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return (e.x, e.y, e.width, e.height)


def check_drawn(Atspi, reader, display, graph, legend):
    """What the screen shows of the graph and the legend's swatches: the
    last host's line (drawn over the others, all at 0 ms on loopback) along
    the foot of the graph, across more than a few pixel columns."""
    area = extents(Atspi, graph)
    last = len(HOSTS) - 1

    def line_drawn():
        shot = Screenshot(display)
        points = shot.near(area, TONES[last], by_hue=True)
        return (shot, points) if len({x for x, _ in points}) >= 8 else None

    try:
        shot, points = reader.wait_for("%s's line drawn in the graph" % HOSTS[last], line_drawn)
    except RuntimeError as e:
        reader.failures.append(str(e))
        return
    x0, y0, w, h = area
    reader.check("%s's line at 0 ms, in the lower half of the graph" % HOSTS[last],
                 all(y > y0 + h / 2 for _, y in points), True)
    reader.check("%s's line within the graph" % HOSTS[last],
                 all(x0 <= x < x0 + w for x, _ in points), True)
    for i, host in enumerate(HOSTS):
        cell = extents(Atspi, Atspi.Table.get_accessible_at(legend, i, 0))
        reader.check("%s's swatch in its colour in the legend" % host,
                     len(shot.near(cell, TONES[i], by_hue=False)) >= 16, True)


def row_of(Atspi, legend, row):
    return [Atspi.Table.get_accessible_at(legend, row, c).get_name()
            for c in range(Atspi.Table.get_n_columns(legend))]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    read.check_tools()
    if not shutil.which("xwd"):
        read.skip("xwd is missing; scripts/install-deps --test installs x11-apps")
    read.in_own_session(__file__)

    Atspi, GLib = read.client_library()
    xvfb, display = read.start_x_server()
    window = None
    try:
        reader = read.Reader(Atspi, GLib)
        window = reader.process = subprocess.Popen(
            [sys.argv[1], "--watch"] + HOSTS + ["--interval", "0.2"],
            env=read.window_env(display))

        def app():
            # Any other program on the bus may go while it is read.
            desktop = Atspi.get_desktop(0)
            for a in reader.children(desktop):
                try:
                    if reader.window(a, "Watch") is not None:
                        return a
                except GLib.Error:
                    continue
            return None

        found = reader.wait_for("the program on the accessibility bus", app)
        found.set_cache_mask(Atspi.Cache.NONE)
        watch = reader.wait_for("the Watch window", lambda: reader.window(found, "Watch"))
        # The state line reads as what it shows.
        state = reader.wait_for("the watch under way", lambda: next(
            (n for n in reader.descendants(watch)
             if n.get_role() == Atspi.Role.LABEL and
             (n.get_name() == "Watching" or n.get_name().startswith("Nothing to watch"))),
            None))
        if state.get_name().startswith("Nothing to watch"):
            read.skip(state.get_name())
        legend = reader.wait_for("the legend", lambda: reader.find(watch, "Legend"))
        reader.check("the legend's role", legend.get_role(), Atspi.Role.TABLE)
        reader.check("the legend's rows", Atspi.Table.get_n_rows(legend), len(HOSTS))
        reader.check("the legend's columns",
                     [Atspi.Table.get_column_description(legend, c)
                      for c in range(Atspi.Table.get_n_columns(legend))],
                     ["Host", "Last", "Mean", "Min", "Max", "Jitter", "Loss"])
        for i, host in enumerate(HOSTS):
            want = "%s: last 0 ms, mean 0 ms, min 0 ms, max 0 ms, jitter 0 ms, loss 0 %%" % host
            try:
                reader.wait_for("row %d read as %r" % (i, want),
                                lambda: row_of(Atspi, legend, i)[0] == want)
            except RuntimeError:
                reader.check("row %d" % i, row_of(Atspi, legend, i)[0], want)
            reader.check("row %d's last cell" % i, row_of(Atspi, legend, i)[-1], "Loss 0 %")

        check_drawn(Atspi, reader, display, reader.field(watch, "Graph"), legend)

        reader.press(reader.field(watch, "Pause"))
        try:
            reader.wait_for("the watch paused", lambda: state.get_name() == "Paused")
        except RuntimeError:
            reader.check("the state after Pause", state.get_name(), "Paused")
        reader.check("Pause's new name", reader.find(watch, "Resume") is not None, True)

        if reader.failures:
            print("FAIL:\n  " + "\n  ".join(reader.failures))
            return 1
        print("PASS: the legend reads row by row, each row as its host and figures in words, "
              "the screen shows a host's line in its colour within the graph and each host's "
              "swatch, and Pause is pressed as a screen reader presses it")
        return 0
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        read.end(window, xvfb)


if __name__ == "__main__":
    sys.exit(main())
