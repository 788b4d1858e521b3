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
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_dialog_test as wd  # noqa: E402  (the Xvfb, openbox, libX11 and xdotool helpers)
import restore_window_trace as rw  # noqa: E402  (the restore window's trace, keys and window)

CLOSE, CARD0 = 2, 1120
MIB = 1 << 20
CASES = [("SIGINT", signal.SIGINT, 130, "Stopped by Ctrl-C"), ("SIGTERM", signal.SIGTERM, 143, "Stopped by SIGTERM")]


def stop_during_write(vorsk, image, env, name, sig, code, words):
    run = rw.RestoreRun([vorsk, "--demo", "restore", image, "--trace"], env)
    run.wait_for("shown", "the restore window", timeout=30)
    wd.wait_active(env, rw.main_window(env))
    run.wait_text(CARD0, lambda t: t.startswith("simcard0 "), "the first demo card", timeout=30)
    time.sleep(0.5)
    # Choose... has the focus: Tab past "Show all disks" to the first card, Space ticks it; Tab past
    # "Verify after writing" to Write (the other cards, too small for the image or mounted, are no tab stops).
    rw.key(env, "Tab", "Tab", "space", "Tab", "Tab", "Return")
    run.wait_for("box", "the confirmation", timeout=30)
    box = wd.xdo(env, "search", "--sync", "--onlyvisible", "--name", "^vorsk$").split()[0]
    wd.xdo(env, "windowfocus", "--sync", box)
    rw.key(env, "shift+Tab", "Return")
    run.wait_text(CLOSE, lambda t: t == "Cancel", "the write", timeout=30)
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
    try:
        with wd.desktop(os.environ) as (env, _), tempfile.TemporaryDirectory(prefix="vorsk-restore-signal-") as root:
            image = os.path.join(root, "card.img")
            with open(image, "wb") as f:
                f.write(os.urandom(24 * MIB))  # some seconds at the demo card's pace
            for case in CASES:
                stop_during_write(sys.argv[1], image, env, *case)
                wd.end_windows()
    except wd.Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    print("restore window: SIGINT and SIGTERM during a write stop it after the block and say the card is not usable")
    return 0


if __name__ == "__main__":
    sys.exit(main())
