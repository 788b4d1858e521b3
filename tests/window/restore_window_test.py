#!/usr/bin/env python3
"""The restore window on a real display, driven with the keyboard as a user drives it: Xvfb with openbox,
real X input from xdotool, a loop device made for the test.

Usage: restore_window_test.py VORSK SCREENSHOT_DIR

`vorsk restore IMAGE --trace` opens the restore window with the image chosen. With the keyboard only:
Tab from "Choose..." reaches "Show all disks" and Space ticks it (a loop device is not removable), Tab
reaches the loop device's row and Space ticks it, Tab reaches Write past "Verify after writing" and Return
presses it. The confirmation's default is Cancel: Return there writes nothing. Write again, Shift+Tab to
the box's "Write" and Return: the restore runs, the end box says "Restored and verified", Return closes it and
the window manager's close the window (exit code 0), and the loop device holds the image. Every control lies inside the
client area and the rows' check boxes end before their bars, at GDK_SCALE 1 and 2. Screenshots for
review go to SCREENSHOT_DIR: restore-01-start, restore-02-ticked, restore-03-confirm, restore-04-end
(and restore-scale2-start).
Exits 77 (skipped) when Xvfb, openbox, xdotool, ImageMagick's import or losetup is missing, or without root.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_dialog_test as wd  # noqa: E402  (the Xvfb, openbox, libX11 and xdotool helpers)
import restore_window_trace as rw  # noqa: E402  (the restore window's trace, keys and window)

CHOOSE, SHOW_ALL, VERIFY, WRITE, NEXT, CLOSE = 1103, 1106, 1108, 1109, 1111, 2
CARD0, BAR0, ROWS = 1120, 1140, 6
MIB = 1 << 20


class RestoreWindow(rw.RestoreRun):
    """A `vorsk restore IMAGE --trace` run."""

    def __init__(self, vorsk, image, env):
        super().__init__([vorsk, "restore", image, "--no-udisks", "--trace"], env)


key = rw.key


def shown_rects(win, env, xlib):
    """The controls' rectangles on the screen, and (for the geometry check) as the toolkit gave them, in its
    own (logical) pixels with its client area."""
    shown = win.wait_for("shown", "the restore dialog")
    main_window = rw.main_window(env)
    wd.wait_active(env, main_window)
    x, y = xlib.client_origin(main_window)
    cx, cy, cw, ch = shown["client"]
    rects = {int(k): [r[0] + x - cx, r[1] + y - cy, r[2], r[3]] for k, r in shown["shown"].items()}
    rects[0] = xlib.framed_rect(main_window, cw, ch)
    logical = {int(k): r for k, r in shown["shown"].items()}
    return rects, logical, shown["client"]


def check_geometry(win):
    """Nothing clipped: every control inside the client area, and each row's check box ends before its bar,
    in the places the window traced as it closed (in the client area, in the toolkit's own pixels)."""
    placed = win.wait_for("placed", "the controls' places")["placed"]
    rects = {int(k): r for k, r in placed.items()}
    _, _, w0, h0 = rects[0]
    client = rects[0]
    for control, (x, y, w, h) in rects.items():
        if control == 0:
            continue
        if x < 0 or y < 0 or x + w > w0 or y + h > h0:
            raise wd.Failure(f"control {control} at {[x, y, w, h]} reaches out of the client area {client}")
    for row in range(ROWS):
        box, bar = rects[CARD0 + row], rects[BAR0 + row]
        if box[0] + box[2] > bar[0]:
            raise wd.Failure(f"row {row}'s check box ends at x={box[0] + box[2]}, over its bar at x={bar[0]}")


def page_rows(win, mark):
    """The rows shown after the trace line `mark`: the dialog gives every shown row its text each time it
    shows the list (a hidden row gets none)."""
    time.sleep(1.5)
    rows = {}
    for r in win.lines[mark:]:
        if "text" in r and CARD0 <= r["text"]["id"] < CARD0 + ROWS:
            rows[r["text"]["id"] - CARD0] = r["text"]["text"]
    return rows


def box_window(env, caption_part):
    return wd.xdo(env, "search", "--sync", "--onlyvisible", "--name", caption_part).split()[0]


def run(vorsk, shots, loop, image, image_bytes):
    # A screen large enough for the dialog at GDK_SCALE=2.
    with wd.desktop(os.environ, "2048x1536x24") as (env, xlib):
        # GDK_SCALE=2: the same template, nothing clipped.
        scaled = RestoreWindow(vorsk, image, dict(env, GDK_SCALE="2"))
        shown_rects(scaled, dict(env, GDK_SCALE="2"), xlib)
        time.sleep(1)
        wd.screenshot(env, [0, 0, 2048, 1536], os.path.join(shots, "restore-scale2-start.png"))
        key(env, "Escape")
        if scaled.proc.wait(timeout=20) != 0:
            raise wd.Failure(f"the scaled window ended with {scaled.proc.returncode}")
        check_geometry(scaled)
        wd.end_windows()

        win = RestoreWindow(vorsk, image, env)
        rects, _, _ = shown_rects(win, env, xlib)
        time.sleep(1)
        wd.screenshot(env, rects[0], os.path.join(shots, "restore-01-start.png"))
        # The focus starts on "Choose...": Tab to "Show all disks", Space ticks it.
        mark = len(win.lines)
        key(env, "Tab", "space")
        rows, paged = page_rows(win, mark), False
        # Other loop devices may fill the first rows: Shift+Tab to Next, then Space until the test's device
        # shows (the pages go round, so Next keeps the focus).
        pages = 0
        while not any(t.startswith(loop + " ") for t in rows.values()):
            if pages > 40:
                raise wd.Failure(f"{loop} is on no page of Show all disks")
            mark = len(win.lines)
            key(env, *([] if paged else ["shift+Tab"]), "space")
            rows, paged, pages = page_rows(win, mark), True, pages + 1
        ours = [i for i, t in rows.items() if t.startswith(loop + " ")]
        if rows[ours[0]].endswith(")"):
            raise wd.Failure(f"{loop} cannot be chosen: {rows[ours[0]]}")
        # Tab stops only at rows that may be ticked (a refused row is disabled); after paging the focus is
        # on Next, one Tab before "Show all disks".
        before = [i for i in range(ours[0]) if i in rows and not rows[i].endswith(")")]
        key(env, *(["Tab"] * (len(before) + 1 + (1 if paged else 0))), "space")
        time.sleep(0.5)
        wd.screenshot(env, rects[0], os.path.join(shots, "restore-02-ticked.png"))
        after = [i for i in range(ours[0] + 1, ROWS) if i in rows and not rows[i].endswith(")")]
        tabs_to_write = len(after) + 2  # the other rows, "Verify after writing", Write
        key(env, *(["Tab"] * tabs_to_write), "Return")
        # The confirmation: Return is Cancel, and nothing starts.
        confirm = win.wait_for("box", "the confirmation")["box"]
        if loop not in confirm["text"] or "is lost" not in confirm["text"]:
            raise wd.Failure(f"the confirmation does not name {loop}: {confirm}")
        wd.xdo(env, "windowfocus", "--sync", box_window(env, "^vorsk$"))
        wd.screenshot(env, [0, 0, 2048, 1536], os.path.join(shots, "restore-03-confirm.png"))
        key(env, "Return")
        time.sleep(1)
        if win.texts().get(CLOSE) == "Cancel":
            raise wd.Failure("Return on the confirmation started the restore: Cancel is not its default")
        # Write again (the focus is back on Write), then the box's Write button, left of Cancel.
        key(env, "Return")
        win.wait_for("box", "the second confirmation")
        wd.xdo(env, "windowfocus", "--sync", box_window(env, "^vorsk$"))
        key(env, "shift+Tab", "Return")
        end = win.wait_for("box", "the end box", timeout=120)["box"]
        if not any(r.get("text") == {"id": CLOSE, "text": "Cancel"} for r in win.lines):
            raise wd.Failure("Close never read Cancel during the write")
        if end["text"] != f"{loop}: Restored and verified":
            raise wd.Failure(f"the end box says {end['text']!r}")
        time.sleep(0.5)
        wd.screenshot(env, [0, 0, 2048, 1536], os.path.join(shots, "restore-04-end.png"))
        wd.xdo(env, "windowfocus", "--sync", box_window(env, "^vorsk$"))
        key(env, "Return")
        # The box gone, the window manager's close (the caption's button) ends the dialog.
        main_window = rw.main_window(env)
        time.sleep(0.5)
        xlib.request_close(main_window)
        try:
            code = win.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise wd.Failure(f"the close did not end the window; its last records: {win.lines[-4:]}")
        if code != 0:
            raise wd.Failure(f"the window ended with {code}: {''.join(win.stderr)[-2000:]}")
        check_geometry(win)
        with open(loop, "rb") as dev, open(image, "rb") as img:
            if dev.read(image_bytes) != img.read():
                raise wd.Failure(f"{loop} does not hold the image")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    vorsk, shots = sys.argv[1], sys.argv[2]
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "import", "losetup") if not wd.have(t)]
    if missing:
        print("SKIP: not installed: " + ", ".join(missing) + " (scripts/setup installs them)")
        return wd.SKIP
    if os.geteuid() != 0:
        print("SKIP: needs root for a loop device")
        return wd.SKIP
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vorsk-restore-window-") as root:
        backing, image = os.path.join(root, "card.bin"), os.path.join(root, "card.img")
        with open(backing, "wb") as f:
            f.write(os.urandom(16 * MIB))
        image_bytes = 5 * MIB + 4096
        with open(image, "wb") as f:
            f.write(os.urandom(image_bytes))
        made = subprocess.run(["losetup", "-f", "--show", backing], capture_output=True, text=True)
        if made.returncode != 0:
            print("SKIP: no loop device: " + made.stderr.strip())
            return wd.SKIP
        loop = made.stdout.strip()
        try:
            run(vorsk, shots, loop, image, image_bytes)
        except wd.Failure as failure:
            print(f"FAIL: {failure}")
            return 1
        finally:
            subprocess.run(["losetup", "-d", loop])
    print("restore window: chosen, ticked, confirmed and verified with the keyboard; geometry at scales 1 and 2")
    return 0


if __name__ == "__main__":
    sys.exit(main())
