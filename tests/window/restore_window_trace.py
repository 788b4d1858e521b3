"""What the restore window's tests share: a run of a restore window that prints its trace (--trace), the
texts it gave its controls, keys typed into the active window, and the window itself on the screen."""
import time

import window_dialog_test as wd

TITLE = "Restore a card image"


class RestoreRun(wd.Window):
    """A restore window started by `command` (which ends in --trace); its trace lines are read as they come."""

    def __init__(self, command, env):  # noqa: the base class's constructor starts the dump window
        self._start(command, env)

    def texts(self):
        """Each control's latest text."""
        out = {}
        for r in self.lines:
            if "text" in r:
                out[r["text"]["id"]] = r["text"]["text"]
        return out

    def wait_text(self, control, predicate, what, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = self.texts().get(control)
            if text is not None and predicate(text):
                return text
            if self.ended:
                break
            time.sleep(0.1)
        raise wd.Failure(f"control {control} never showed {what}; texts {self.texts()}; "
                         f"stderr {''.join(self.stderr)[-2000:]}")


def key(env, *keys, pause=0.25):
    """Types `keys` into the active window, `pause` seconds after each."""
    for k in keys:
        wd.xdo(env, "key", k)
        time.sleep(pause)


def main_window(env):
    """The restore window's X window."""
    return int(wd.xdo(env, "search", "--sync", "--onlyvisible", "--name", TITLE).split()[0])
