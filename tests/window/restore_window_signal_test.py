#!/usr/bin/env python3
"""Ctrl-C and SIGTERM during the restore window's write: Xvfb with openbox, the demo's simulated cards.

Usage: restore_window_signal_test.py VORSK

For SIGINT and SIGTERM in turn: `vorsk --demo restore IMAGE --trace` opens the restore window on the demo's
cards (in memory, at a slow card's pace: nothing of this machine is listed or written). With the keyboard
the first card is ticked and written (Tab, Tab, Space; Tab to Write, Return; Shift+Tab and Return on the
confirmation). While the write runs the signal comes: the window asks nothing, stops after the current
block and closes without an end box; stderr says how it was stopped and that the card is "partly written:
not usable", and the exit code is 130 or 143.
Exits 77 (skipped) when Xvfb, openbox or xdotool is missing.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_dialog_test as wd  # noqa: E402  (the Xvfb, openbox, libX11 and xdotool helpers)

CLOSE, CARD0 = 2, 1120
MIB = 1 << 20
CASES = [("SIGINT", signal.SIGINT, 130, "Stopped by Ctrl-C"), ("SIGTERM", signal.SIGTERM, 143, "Stopped by SIGTERM")]


class Run:
    def __init__(self, vorsk, image, env):
        self.proc = subprocess.Popen([vorsk, "--demo", "restore", image, "--trace"], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
        wd.Window.started.append(self.proc)
        self.lines, self.stderr = [], []
        threading.Thread(target=lambda: self.lines.extend(json.loads(line) for line in self.proc.stdout),
                         daemon=True).start()
        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True).start()

    def wait(self, predicate, what, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(predicate(r) for r in list(self.lines)):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise wd.Failure(f"never saw {what}; stderr {''.join(self.stderr)[-2000:]}")


def key(env, *keys):
    for k in keys:
        wd.xdo(env, "key", k)
        time.sleep(0.25)


def stop_during_write(vorsk, image, env, name, sig, code, words):
    run = Run(vorsk, image, env)
    run.wait(lambda r: "shown" in r, "the restore window")
    window = wd.xdo(env, "search", "--sync", "--onlyvisible", "--name", "Restore a card image").split()[0]
    wd.wait_active(env, window)
    run.wait(lambda r: r.get("text", {}).get("id") == CARD0 and r["text"]["text"].startswith("simcard0 "),
             "the first demo card")
    time.sleep(0.5)
    # Choose... has the focus: Tab past "Show all disks" to the first card, Space ticks it; Tab past
    # "Verify after writing" to Write (the other cards, too small for the image or mounted, are no tab stops).
    key(env, "Tab", "Tab", "space", "Tab", "Tab", "Return")
    run.wait(lambda r: "box" in r, "the confirmation")
    box = wd.xdo(env, "search", "--sync", "--onlyvisible", "--name", "^vorsk$").split()[0]
    wd.xdo(env, "windowfocus", "--sync", box)
    key(env, "shift+Tab", "Return")
    run.wait(lambda r: r.get("text") == {"id": CLOSE, "text": "Cancel"}, "the write")
    run.proc.send_signal(sig)
    try:
        got = run.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise wd.Failure(f"{name}: the window did not close")
    time.sleep(0.3)
    stderr = "".join(run.stderr)
    if got != code:
        raise wd.Failure(f"{name}: exit code {got}, not {code}; stderr {stderr[-2000:]!r}")
    for want in (words, "simcard0: Stopped: partly written: not usable"):
        if want not in stderr:
            raise wd.Failure(f"{name}: stderr does not say {want!r}: {stderr[-2000:]!r}")
    boxes = [r["box"] for r in run.lines if "box" in r]
    if len(boxes) != 1:
        raise wd.Failure(f"{name}: boxes besides the confirmation: {boxes[1:]}")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    missing = [t for t in ("Xvfb", "openbox", "xdotool") if not wd.have(t)]
    if missing:
        print("SKIP: not installed: " + ", ".join(missing) + " (scripts/setup installs them)")
        return wd.SKIP
    display_proc, display = wd.start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    xlib = wd.X(display)
    wm = wd.start_openbox(env, xlib)
    try:
        with tempfile.TemporaryDirectory(prefix="vorsk-restore-signal-") as root:
            image = os.path.join(root, "card.img")
            with open(image, "wb") as f:
                f.write(os.urandom(24 * MIB))  # some seconds at the demo card's pace
            for case in CASES:
                stop_during_write(sys.argv[1], image, env, *case)
                wd.end_windows()
    except wd.Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        wd.end_windows()
        wm.kill()
        wm.wait()
        xlib.close()
        display_proc.kill()
        display_proc.wait()
    print("restore window: SIGINT and SIGTERM during a write stop it after the block and say the card is not usable")
    return 0


if __name__ == "__main__":
    sys.exit(main())
