#!/usr/bin/env python3
"""The Windows build's restore window under Xvfb and Wine, driven with the keyboard as a user drives it,
on the demo's simulated cards only.

Usage: wine_restore_window_test.py WINE VORSK_RESTORE_EXE SCREENSHOT_DIR

Under Wine, \\\\.\\PhysicalDrive0 is this machine's own disk: the window here never lists a drive. It runs
`vorsk-restore.exe --demo IMAGE --trace` (the restore entry point, which is `vorsk restore`), whose cards
are simulated in memory, and fails at once if any row it shows is not one of the demo's cards.

The keyboard only: the focus starts on "Choose..."; Tab reaches "Show all disks" and Space ticks it (the
demo's system disk shows, refused); Tab reaches the first card and Space ticks it; Tab passes the other
card that may be ticked (the refused ones are no tab stops) and "Verify after writing" to Write, and Return
presses it. The confirmation names the card and its default is Cancel: Return writes nothing. Return on
Write again, Shift+Tab to the box's "Write" and Return: the restore runs, the end box says "Restored and
verified", Return closes it and Escape the window (exit code 0). Every control lies inside the client
area and each row's check box ends before its bar. A second run stops a write with Escape: the question
("Stop", "Continue") is answered Stop, and the end box says "Stopped: partly written: not usable". A third
stops a write with SIGINT, which Wine hands the program as the console's Ctrl-C: no question and no end
box, the window closes with exit code 130 and stderr says what the card holds.
Screenshots for review go to SCREENSHOT_DIR: wine-restore-01-start, -02-ticked, -03-confirm, -04-end,
-05-stop. Exits 77 (skipped) when Wine, Xvfb, openbox, xdotool or ImageMagick's import is missing.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import window_dialog_test as wd  # noqa: E402  (the Xvfb, openbox, libX11 and xdotool helpers)
import restore_window_trace as rw  # noqa: E402  (the restore window's trace, keys and window)

CHOOSE, SHOW_ALL, VERIFY, WRITE, CLOSE = 1103, 1106, 1108, 1109, 2
CARD0, STATE0, BAR0, ROWS = 1120, 1130, 1140, 6
MIB = 1 << 20
# The demo's cards (front/restore_window_service.cpp): the names a row may start with.
DEMO_CARDS = ("simcard0 ", "simcard1 ", "simcard2 ", "simdisk0 ")
CARD = "simcard0"


class RestoreWindow(rw.RestoreRun):
    """A `vorsk-restore.exe --demo IMAGE --trace` run under Wine."""

    def __init__(self, wine, exe, image, env):
        super().__init__([wine, exe, "--demo", image, "--trace"], env)

    def rows(self):
        """Every text a card row was ever given."""
        return [r["text"]["text"] for r in self.lines if "text" in r and CARD0 <= r["text"]["id"] < CARD0 + ROWS]

    def only_demo_cards(self):
        for text in self.rows():
            if not text.startswith(DEMO_CARDS):
                raise wd.Failure(f"the window shows a card that is not the demo's: {text!r}")


def key(env, *keys):
    rw.key(env, *keys, pause=0.3)  # Wine takes a little longer than GTK to move the focus


main_window = rw.main_window


def focus_box(env, win, what):
    """The question or message box the trace just announced, found by its caption and given the keys."""
    box = win.wait_for("box", what, timeout=120)["box"]
    caption = box.get("caption") or "vorsk-restore"
    deadline = time.time() + 10
    while True:
        try:
            found = wd.xdo(env, "search", "--onlyvisible", "--name", f"^{caption}$").split()
        except subprocess.CalledProcessError:
            found = []  # not there yet
        if found:
            break
        if time.time() > deadline:
            raise wd.Failure(f"no window for the box {box}")
        time.sleep(0.1)
    wd.xdo(env, "windowactivate", "--sync", found[0])
    time.sleep(0.5)
    return box


def check_geometry(shown):
    """Nothing clipped: every control inside the client area, and each row's check box ends before its bar."""
    rects = {int(k): r for k, r in shown["shown"].items()}
    cx, cy, cw, ch = shown["client"]
    for control, (x, y, w, h) in rects.items():
        if control == 0:
            continue
        if x < cx or y < cy or x + w > cx + cw or y + h > cy + ch:
            raise wd.Failure(f"control {control} at {[x, y, w, h]} reaches out of the client area {shown['client']}")
    for row in range(ROWS):
        box, bar = rects[CARD0 + row], rects[BAR0 + row]
        if box[0] + box[2] > bar[0]:
            raise wd.Failure(f"row {row}'s check box ends at x={box[0] + box[2]}, over its bar at x={bar[0]}")


def start(wine, exe, image, env):
    win = RestoreWindow(wine, exe, image, env)
    shown = win.wait_for("shown", "the restore dialog", timeout=60)
    wd.wait_active(env, main_window(env))
    time.sleep(1)
    return win, shown


def tick_card_and_write(env, win):
    """From the start: "Show all disks" ticked, the first card ticked, Tab to Write and Return."""
    mark = len(win.lines)
    key(env, "Tab", "space")
    win.wait_text(CARD0 + 3, lambda t: t.startswith("simdisk0 "), "the system disk under Show all disks")
    rows = {r["text"]["id"] - CARD0: r["text"]["text"] for r in win.lines[mark:]
            if "text" in r and CARD0 <= r["text"]["id"] < CARD0 + ROWS}
    if not rows.get(0, "").startswith(CARD + " ") or rows[0].endswith(")"):
        raise wd.Failure(f"the first row is not {CARD}, free to write: {rows}")
    key(env, "Tab", "space")
    free_after = [i for i in range(1, ROWS) if i in rows and not rows[i].endswith(")")]
    return free_after


def start_writing(wine, exe, image, env):
    """A window that writes `image` to the first card, confirmed: returned once the write runs."""
    win, _ = start(wine, exe, image, env)
    free_after = tick_card_and_write(env, win)
    key(env, *(["Tab"] * (len(free_after) + 2)), "Return")
    focus_box(env, win, "the confirmation")
    key(env, "shift+Tab", "Return")
    win.wait_text(CLOSE, lambda t: t == "Cancel", "Cancel during the write")
    return win


def run(wine, exe, shots, image, long_image, env):
    win, shown = start(wine, exe, image, env)
    check_geometry(shown)
    screen = [0, 0, 1024, 768]
    wd.screenshot(env, screen, os.path.join(shots, "wine-restore-01-start.png"))
    win.wait_text(CARD0, lambda t: t.startswith(CARD + " "), "the first demo card")
    free_after = tick_card_and_write(env, win)
    wd.screenshot(env, screen, os.path.join(shots, "wine-restore-02-ticked.png"))
    key(env, *(["Tab"] * (len(free_after) + 2)), "Return")
    confirm = focus_box(env, win, "the confirmation")
    if CARD not in confirm["text"] or "is lost" not in confirm["text"] or confirm.get("no") != "Cancel":
        raise wd.Failure(f"the confirmation does not name {CARD} with Write and Cancel: {confirm}")
    wd.screenshot(env, screen, os.path.join(shots, "wine-restore-03-confirm.png"))
    key(env, "Return")
    if win.wait_for("answer", "the confirmation's answer")["answer"] != CLOSE:
        raise wd.Failure("Return on the confirmation started the restore: Cancel is not its default")
    wd.xdo(env, "windowactivate", "--sync", main_window(env))
    time.sleep(0.5)
    key(env, "Return")
    focus_box(env, win, "the second confirmation")
    key(env, "shift+Tab", "Return")
    if win.wait_for("answer", "the second answer")["answer"] != 1:
        raise wd.Failure("Shift+Tab and Return on the confirmation did not press Write")
    end = focus_box(env, win, "the end box")
    if not any(r.get("text") == {"id": CLOSE, "text": "Cancel"} for r in win.lines):
        raise wd.Failure("Close never read Cancel during the write")
    if end["text"] != f"{CARD}: Restored and verified":
        raise wd.Failure(f"the end box says {end['text']!r}")
    wd.screenshot(env, screen, os.path.join(shots, "wine-restore-04-end.png"))
    key(env, "Return")
    win.wait_text(STATE0, lambda t: t == "Restored and verified", "the verdict under the card")
    wd.xdo(env, "windowactivate", "--sync", main_window(env))
    time.sleep(0.5)
    key(env, "Escape")
    try:
        code = win.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise wd.Failure(f"Escape did not end the window; its last records: {win.lines[-4:]}")
    if code != 0:
        raise wd.Failure(f"the window ended with {code}: {''.join(win.stderr)[-2000:]}")
    win.only_demo_cards()

    # Escape during a write asks; Stop ends it after the current block, and the card is not usable. The
    # image takes a few seconds at the demo card's pace.
    win = start_writing(wine, exe, long_image, env)
    wd.xdo(env, "windowactivate", "--sync", main_window(env))
    key(env, "Escape")
    stop = focus_box(env, win, "the question to stop")
    if stop.get("yes") != "Stop" or stop.get("no") != "Continue":
        raise wd.Failure(f"the question to stop is {stop}")
    key(env, "shift+Tab", "Return")
    end = focus_box(env, win, "the end box after the stop")
    if end["text"] != f"{CARD}: Stopped: partly written: not usable":
        raise wd.Failure(f"the end box after the stop says {end['text']!r}")
    wd.screenshot(env, screen, os.path.join(shots, "wine-restore-05-stop.png"))
    key(env, "Return")
    wd.xdo(env, "windowactivate", "--sync", main_window(env))
    time.sleep(0.5)
    key(env, "Escape")
    code = win.proc.wait(timeout=30)
    if code != 1:
        raise wd.Failure(f"the stopped restore's window ended with {code}, not 1")
    win.only_demo_cards()

    # Ctrl-C (SIGINT, which Wine hands the program as the console's Ctrl-C) during a write: no question, the
    # write ends after its current block, the window closes, stderr says what the card holds, exit code 130.
    win = start_writing(wine, exe, long_image, env)
    win.proc.send_signal(signal.SIGINT)
    try:
        code = win.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise wd.Failure(f"Ctrl-C did not end the window; its last records: {win.lines[-4:]}")
    time.sleep(0.5)
    stderr = "".join(win.stderr)
    if code != 130 or f"{CARD}: Stopped: partly written: not usable" not in stderr:
        raise wd.Failure(f"Ctrl-C during the write: exit code {code}, stderr {stderr[-2000:]!r}")
    if len(win.boxes()) != 1:
        raise wd.Failure(f"Ctrl-C: boxes beyond the confirmation: {win.boxes()}")
    win.only_demo_cards()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    wine, exe, shots = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "import") if not wd.have(t)]
    if not os.path.exists(wine):
        missing.append(wine)
    if missing:
        print("SKIP: not installed: " + ", ".join(missing) + " (scripts/setup installs them)")
        return wd.SKIP
    os.makedirs(shots, exist_ok=True)
    # The prefix's server keeps the desktop its first program made: started anew with a display here.
    wineserver = os.path.join(os.path.dirname(wine), "wineserver")
    if os.path.exists(wineserver):
        subprocess.run([wineserver, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    try:
        with wd.desktop(dict(os.environ, WINEDEBUG="-all")) as (env, _), \
                tempfile.TemporaryDirectory(prefix="vorsk-wine-restore-") as root:
            images = []
            for name, size in (("card.img", 5 * MIB + 4096), ("long.img", 24 * MIB)):
                path = os.path.join(root, name)
                with open(path, "wb") as f:
                    f.write(os.urandom(size))
                # Wine's drive Z: is the Unix root.
                images.append("Z:" + path.replace("/", "\\"))
            run(wine, exe, shots, images[0], images[1], env)
    except wd.Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    print("wine restore window: chosen, ticked, confirmed, verified and stopped with the keyboard, on simulated "
          "cards only; nothing clipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
