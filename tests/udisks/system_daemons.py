#!/usr/bin/python3
"""The system daemons UDisks2 needs, started by hand as root where no init system runs them: a system bus,
udevd, polkitd and udisksd. Each one already running is used as it is; each one started here is stopped
again by its PID, and the bus's pid file and socket are removed after it.

As a program: `system_daemons.py COMMAND...` runs COMMAND with the daemons up (exit 77 when they cannot be
had: not root, or a daemon is not installed)."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import time

DBUS_DIR = "/run/dbus"
BUS_SOCKET = DBUS_DIR + "/system_bus_socket"
UDEVD = "/lib/systemd/systemd-udevd"
POLKITD = "/usr/lib/polkit-1/polkitd"
UDISKSD = "/usr/libexec/udisks2/udisksd"
WAIT_SECONDS = 20


class Unavailable(Exception):
    """The daemons cannot be had here; the message says why."""


def why_unavailable():
    if os.geteuid() != 0:
        return "not root: the system bus and its daemons are started as root"
    for tool in ("dbus-daemon", "udevadm"):
        if not shutil.which(tool):
            return tool + " is not installed"
    for path in (UDEVD, POLKITD, UDISKSD):
        if not os.access(path, os.X_OK):
            return path + " is not installed"
    try:
        from gi.repository import Gio  # noqa: F401
    except ImportError:
        return "python3-gi is not installed"
    return None


def _system_bus():
    from gi.repository import Gio
    return Gio.DBusConnection.new_for_address_sync(
        "unix:path=" + BUS_SOCKET,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def has_owner(bus, name):
    """NameHasOwner: asks the bus, never the name itself (which could start a second daemon by activation)."""
    from gi.repository import GLib
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), 0, 5000, None)
    return reply.unpack()[0]


def _wait(what, ready, process=None):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if ready():
            return
        if process is not None and process.poll() is not None:
            raise Unavailable("%s ended with status %s" % (what, process.returncode))
        time.sleep(0.05)
    raise Unavailable("%s did not come up within %d s" % (what, WAIT_SECONDS))


def _bus_up():
    try:
        _system_bus().close_sync(None)
        return True
    except Exception:  # noqa: BLE001 - any failure means: not up yet
        return False


def _stop(pid, what):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:  # not our child (the forked bus): wait for it to vanish
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            done = 0
        if done:
            return
        time.sleep(0.05)
    print("system_daemons: %s (pid %d) did not stop; killing it" % (what, pid), file=sys.stderr)
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)


@contextlib.contextmanager
def system_daemons(log_dir):
    """Yields a Gio connection to the system bus once udevd runs and polkitd and udisksd own their names."""
    why = why_unavailable()
    if why:
        raise Unavailable(why)
    started = []  # (pid, what), stopped in reverse order
    started_bus = False
    try:
        if not _bus_up():
            os.makedirs(DBUS_DIR, exist_ok=True)
            for stale in (DBUS_DIR + "/pid", BUS_SOCKET):
                with contextlib.suppress(FileNotFoundError):
                    os.remove(stale)
            out = subprocess.run(["dbus-daemon", "--system", "--fork", "--print-pid"], check=True,
                                 capture_output=True, text=True, timeout=WAIT_SECONDS).stdout
            started.append((int(out.split()[0]), "dbus-daemon"))
            started_bus = True
            _wait("the system bus", _bus_up)
        bus = _system_bus()

        if subprocess.run(["udevadm", "control", "--ping"], capture_output=True).returncode != 0:
            udevd = subprocess.Popen([UDEVD], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(log_dir, "udevd.log"), "w"))
            started.append((udevd.pid, "systemd-udevd"))
            _wait("systemd-udevd", lambda: subprocess.run(["udevadm", "control", "--ping"],
                                                          capture_output=True).returncode == 0, udevd)

        for name, command, log in (("org.freedesktop.PolicyKit1", [POLKITD, "--no-debug"], "polkitd.log"),
                                   ("org.freedesktop.UDisks2", [UDISKSD], "udisksd.log")):
            if has_owner(bus, name):
                continue
            daemon = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                      stderr=open(os.path.join(log_dir, log), "w"))
            started.append((daemon.pid, os.path.basename(command[0])))
            _wait(name, lambda n=name: has_owner(bus, n), daemon)
        yield bus
        bus.close_sync(None)
    finally:
        for pid, what in reversed(started):
            _stop(pid, what)
        if started_bus:
            for left in (DBUS_DIR + "/pid", BUS_SOCKET):
                with contextlib.suppress(FileNotFoundError):
                    os.remove(left)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    import tempfile
    with tempfile.TemporaryDirectory(prefix="vorsk-daemons-") as logs:
        try:
            with system_daemons(logs):
                return subprocess.run(sys.argv[1:]).returncode
        except Unavailable as e:
            print("system_daemons: " + str(e), file=sys.stderr)
            return 77


if __name__ == "__main__":
    sys.exit(main())
