#!/usr/bin/python3
"""The installed program's window on a private X server carries the X11
class its desktop entry's StartupWMClass names, so a dock ties the window to
the entry without guessing.

    window_class.py PROGRAM DESKTOP_ENTRY
Exits 77 (skipped) when Xvfb, xprop or dbus-run-session is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from read import SKIP, WAIT_S, end, start_x_server  # noqa: E402


def startup_wm_class(entry):
    with open(entry) as f:
        for line in f:
            if line.startswith("StartupWMClass="):
                return line.strip().split("=", 1)[1]
    return None


def main():
    program, entry = sys.argv[1:3]
    for tool in ("Xvfb", "xprop", "dbus-run-session"):
        if not shutil.which(tool):
            print("SKIP: %s is missing; scripts/install-deps --test installs it" % tool)
            return SKIP
    want = startup_wm_class(entry)
    if not want:
        print("FAIL: %s has no StartupWMClass" % entry)
        return 1
    xvfb, display = start_x_server()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    if "ASAN_OPTIONS" in env:
        # As in read.py: libxkbcommon-x11's strndup of a name that is not
        # NUL-terminated but no longer than the bound.
        env["ASAN_OPTIONS"] += ":strict_string_checks=0"
    window = subprocess.Popen(["dbus-run-session", "--", program], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + WAIT_S
        while True:
            found = subprocess.run(["xprop", "-display", display, "-name", "Fathomer",
                                    "WM_CLASS"], capture_output=True, text=True).stdout
            names = re.findall(r'"([^"]*)"', found)
            if len(names) == 2:
                break
            if window.poll() is not None or time.monotonic() > deadline:
                print("FAIL: no window named Fathomer came up (%s)"
                      % ("the program ended with %d" % window.returncode
                         if window.returncode is not None else "timed out"))
                return 1
            time.sleep(0.05)
        if names[1] != want:
            print("FAIL: the window's class is %r, the desktop entry's StartupWMClass %r"
                  % (names[1], want))
            return 1
        print("PASS: the window's X11 class %r is the desktop entry's StartupWMClass"
              % names[1])
        return 0
    finally:
        end(window, xvfb)


if __name__ == "__main__":
    sys.exit(main())
