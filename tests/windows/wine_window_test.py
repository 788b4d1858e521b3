#!/usr/bin/env python3
"""The Windows build's dialog in a real window under Xvfb and Wine, driven as a user drives it.

Usage: wine_window_test.py WINE VORSK_EXE SCREENSHOT_DIR

Runs the scenarios of tests/window/window_dialog_test.py against vorsk.exe: each scenario once headless
(`vorsk.exe --sim FILE --trace act ...`) and once in the Win32 window with real X input from xdotool
(select a store, each mode, a partition, Save, the boxes, Escape, a close request during a slow copy).
Panel texts and boxes must be the same in both runs, the images byte for byte the same, and the window
must close after "Done". Screenshots go to SCREENSHOT_DIR. Openbox is the window manager, as in the Linux
test. Where Win32 controls differ from GTK's, the user's way differs too: an entry of a drop-down list is
clicked in the open list (the arrow keys select each entry they pass), and the keyboard focus starts on
the checked radio button (the dialog manager's first tab stop). Exits 77 (skipped) when Wine, Xvfb,
openbox, xdotool or ImageMagick's import is missing.
"""
import importlib.util
import os
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
window_test = importlib.util.spec_from_file_location("window_dialog_test", os.path.join(HERE, "..", "window", "window_dialog_test.py"))
wdt = importlib.util.module_from_spec(window_test)
window_test.loader.exec_module(wdt)

# A Win32 window carries two icons, the big and the small one (32 and 16 pixels of icon 128).
wdt.ICON_SIZES = [(16, 16), (32, 32)]


def dropped_list(env, rect):
    """The open list of the drop-down list at `rect`: a window of its own just below (or above) it, as
    wide; returns its screen rectangle."""
    x, y, w, h = rect
    deadline = time.time() + 5
    while time.time() < deadline:
        for window in wdt.xdo(env, "search", "--onlyvisible", "--class", "vorsk.exe").split():
            try:
                g = dict(line.split("=") for line in wdt.xdo(env, "getwindowgeometry", "--shell", window).splitlines())
            except subprocess.CalledProcessError:
                continue  # gone meanwhile
            lx, ly, lw, lh = int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
            if abs(lx - x) <= 2 and abs(lw - w) <= 4 and (abs(ly - (y + h)) <= 4 or abs(ly + lh - y) <= 4):
                return [lx, ly, lw, lh]
        time.sleep(0.1)
    raise wdt.Failure(f"the list at {rect} did not open")


def pick_entry(env, rect, current, target, count):
    """Selects entry `target` of the closed drop-down list at `rect` the Win32 way: open the list with a
    click and click the entry. (The arrow keys select each entry they pass, so that each one would
    notify: a user who wants the second entry clicks it.)"""
    x, y = wdt.centre(rect)
    wdt.xdo(env, "mousemove", x, y, "click", 1)
    lx, ly, lw, lh = dropped_list(env, rect)
    row = (lh - 2) / count  # within a one-pixel border, `count` rows of one height
    wdt.xdo(env, "mousemove", lx + lw // 2, ly + 1 + int(row * target + row / 2), "click", 1)


wdt.pick_entry = pick_entry


def check_start(env, rects):
    """The closed lists fit above the panel, and the keyboard focus shows at start on the first tab stop
    as the Win32 dialog manager counts them: the checked mode's radio button (a checked radio button is
    its group's tab stop). Tab takes it to the store list, Shift+Tab back."""
    wdt.check_fit(env, rects)
    radio, stores = rects[wdt.FULL], rects[wdt.STORE_LIST]
    at_start = (wdt.pixels(env, radio), wdt.pixels(env, stores))
    wdt.xdo(env, "key", "Tab")
    time.sleep(0.3)
    after_tab = (wdt.pixels(env, radio), wdt.pixels(env, stores))
    wdt.xdo(env, "key", "shift+Tab")
    time.sleep(0.3)
    back = (wdt.pixels(env, radio), wdt.pixels(env, stores))
    if after_tab[0] == at_start[0] or after_tab[1] == at_start[1]:
        raise wdt.Failure("Tab did not visibly move the focus from the checked radio button to the store list")
    if back != at_start:
        raise wdt.Failure("the dialog looks different with the focus back from Tab: the focus at start was not "
                          "on the checked radio button")


wdt.check_start = check_start


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    wine, exe, shots_dir = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    # A Wine prefix's server keeps the desktop its first program made: after a run without a display
    # (the headless tests) that desktop has no X behind it, and no window can be made on it (error 1400).
    # The window test starts with the prefix's server ended, so that the first program here makes it anew.
    wineserver = os.path.join(os.path.dirname(wine), "wineserver")
    if os.path.exists(wineserver):
        subprocess.run([wineserver, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(WINEDEBUG="-all")

    def program(root):
        # The scenarios start "vorsk": here that is vorsk.exe under Wine.
        vorsk = os.path.join(root, "vorsk")
        with open(vorsk, "w") as f:
            f.write(f'#!/bin/sh\nexec "{wine}" "{exe}" "$@"\n')
        os.chmod(vorsk, os.stat(vorsk).st_mode | stat.S_IXUSR)
        return vorsk

    return wdt.run_all(program, env, shots_dir, "vorsk-wine-window-", also_needed=[wine])


if __name__ == "__main__":
    sys.exit(main())
