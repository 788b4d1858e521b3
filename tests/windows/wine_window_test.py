#!/usr/bin/env python3
"""The Windows build's dialog in a real window under Xvfb and Wine, driven as a user drives it.

Usage: wine_window_test.py WINE VORSK_EXE SCREENSHOT_DIR

Runs the scenarios of tests/window/window_dialog_test.py against vorsk.exe: each scenario once headless
(`vorsk.exe --sim FILE --trace act ...`) and once in the Win32 window with real X input from xdotool
(select a store, each mode, a partition, Save, the boxes, Escape, a close request during a slow copy).
Panel texts and boxes must be the same in both runs, the images byte for byte the same, and the window
must close after "Done". Screenshots go to SCREENSHOT_DIR. Exits 77 (skipped) when Wine, Xvfb, xdotool or
ImageMagick's import is missing.
"""
import importlib.util
import os
import shutil
import stat
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("window_dialog_test", os.path.join(HERE, "..", "window", "window_dialog_test.py"))
wdt = importlib.util.module_from_spec(spec)
spec.loader.exec_module(wdt)

# A Win32 window carries two icons, the big and the small one (32 and 16 pixels of icon 128).
wdt.ICON_SIZES = [(16, 16), (32, 32)]


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    wine, exe, shots_dir = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if not wdt.have(tool)]
    if not os.path.exists(wine):
        missing.append(wine)
    if missing:
        print("SKIP: not installed: " + ", ".join(missing) + " (scripts/setup installs them)")
        return wdt.SKIP
    os.makedirs(shots_dir, exist_ok=True)
    xvfb, display = wdt.start_xvfb()
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(DISPLAY=display, WINEDEBUG="-all")
    failures = 0
    try:
        xlib = wdt.X(display)
        with tempfile.TemporaryDirectory(prefix="vorsk-wine-window-") as root:
            # The scenarios start "vorsk": here that is vorsk.exe under Wine.
            vorsk = os.path.join(root, "vorsk")
            with open(vorsk, "w") as f:
                f.write(f'#!/bin/sh\nexec "{wine}" "{exe}" "$@"\n')
            os.chmod(vorsk, os.stat(vorsk).st_mode | stat.S_IXUSR)
            for name, actions, changes, shots in wdt.SCENARIOS:
                try:
                    result = wdt.run_scenario(vorsk, env, xlib, root, shots_dir, name, actions, changes, shots)
                    print(f"ok   {name}: {result}")
                except wdt.Failure as failure:
                    failures += 1
                    print(f"FAIL {name}: {failure}")
        xlib.close()
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"screenshots in {os.path.abspath(shots_dir)}")
    print(f"{len(wdt.SCENARIOS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
