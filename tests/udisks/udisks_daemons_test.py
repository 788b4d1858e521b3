#!/usr/bin/python3
"""Reading a device without root, through the real UDisks2, polkit, udev and system bus daemons.

Usage: udisks_daemons_test.py VORSK. As root only (exit 77 elsewhere, or when a daemon is not installed):
attaches a disk image as a read-only loop device whose node only root may read, adds three users and a polkit
rule that lets the first open devices through UDisks2 and refuses the third, then checks as those users:
  - the first dumps the whole device and a partition byte for byte;
  - the second (no rule, no authentication agent) and the third (refused) are told so in one line, exit 1
    and leave no image;
  - without a system bus the same dump says so in one line and exits 1 within two seconds;
  - with --no-udisks the daemon is never asked.
Everything added is removed again: rule, users, loop device, and the daemons this test started."""

import contextlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_daemons  # noqa: E402

SECTORS = 8192  # 4 MiB
PARTITION = (2048, 4096)  # start and count of the one partition
failures = []


def check(condition, what, detail=""):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
        if detail:
            print("      " + detail.replace("\n", "\n      "))


def write_image(path):
    """Every sector names its number; sector 0 holds a boot record with one partition."""
    data = bytearray()
    for i in range(SECTORS):
        data += ("vorsk sector %08d " % i).encode().ljust(512, b".")
    entry = struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x83, b"\0\0\0", PARTITION[0], PARTITION[1])
    data[446:510] = entry + bytes(48)
    data[510:512] = b"\x55\xaa"
    with open(path, "wb") as f:
        f.write(data)
    return bytes(data)


def run(args, user=None, env=None, timeout=60):
    command = (["runuser", "-u", user, "--"] if user else []) + args
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, cwd="/",
                          env=dict(os.environ, **(env or {})))


@contextlib.contextmanager
def users(names):
    added = []
    try:
        for name in names:
            subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name], check=True)
            added.append(name)
        yield
    finally:
        for name in added:
            subprocess.run(["userdel", name], check=False)


@contextlib.contextmanager
def polkit_rule(path, granted, refused):
    actions = '["org.freedesktop.udisks2.open-device", "org.freedesktop.udisks2.open-device-system"]'
    with open(path, "w") as f:
        f.write("// Written by Vorsk's UDisks2 test; removed when it ends.\n"
                "polkit.addRule(function(action, subject) {\n"
                "  if (%s.indexOf(action.id) < 0) return polkit.Result.NOT_HANDLED;\n"
                "  if (subject.user == \"%s\") return polkit.Result.YES;\n"
                "  if (subject.user == \"%s\") return polkit.Result.NO;\n"
                "  return polkit.Result.NOT_HANDLED;\n"
                "});\n" % (actions, granted, refused))
    try:
        yield
    finally:
        os.remove(path)


@contextlib.contextmanager
def loop_device(image):
    node = subprocess.run(["losetup", "-f", "--show", "-r", image], check=True, capture_output=True,
                          text=True).stdout.strip()
    try:
        subprocess.run(["partx", "-a", node], check=True)
        yield node
    finally:
        subprocess.run(["partx", "-d", node], check=False)
        subprocess.run(["losetup", "-d", node], check=False)


def known_to_udisks(bus, node):
    """The daemon has the device once udev told it: ResolveDevice by path finds it."""
    from gi.repository import GLib
    try:
        reply = bus.call_sync("org.freedesktop.UDisks2", "/org/freedesktop/UDisks2/Manager",
                              "org.freedesktop.UDisks2.Manager", "ResolveDevice",
                              GLib.Variant("(a{sv}a{sv})", ({"path": GLib.Variant("s", node)}, {})),
                              GLib.VariantType("(ao)"), 0, 5000, None)
        return len(reply.unpack()[0]) > 0
    except GLib.Error:
        return False


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    why = system_daemons.why_unavailable()
    for tool in ("losetup", "partx", "runuser", "useradd", "userdel"):
        if not why and not shutil.which(tool):
            why = tool + " is not installed"
    if why:
        print("skipped: " + why)
        return 77

    tag = "v%d" % os.getpid()
    granted, plain, refused = tag + "ok", tag + "none", tag + "no"
    with contextlib.ExitStack() as stack:
        work = stack.enter_context(tempfile.TemporaryDirectory(prefix="vorsk-udisks-"))
        os.chmod(work, 0o755)
        out = os.path.join(work, "out")
        os.mkdir(out)
        os.chmod(out, 0o1777)
        # A copy of the program where the users can reach it (the build may lie under /root).
        vorsk = os.path.join(work, "vorsk")
        shutil.copy(sys.argv[1], vorsk)
        image = os.path.join(work, "card.img")
        data = write_image(image)

        stack.enter_context(users([granted, plain, refused]))
        stack.enter_context(polkit_rule("/etc/polkit-1/rules.d/49-vorsk-test-%s.rules" % tag, granted, refused))
        try:
            bus = stack.enter_context(system_daemons.system_daemons(work))
        except system_daemons.Unavailable as e:
            print("skipped: " + str(e))
            return 77
        node = stack.enter_context(loop_device(image))
        name = os.path.basename(node)
        subprocess.run(["udevadm", "trigger", "--action=change", node], check=True)
        subprocess.run(["udevadm", "settle", "--timeout=20"], check=False)
        deadline = time.monotonic() + 20
        while not known_to_udisks(bus, node) and time.monotonic() < deadline:
            time.sleep(0.1)
        check(known_to_udisks(bus, node), "UDisks2 knows " + node)
        for n in (node, node + "p1"):  # only root may read them (udev's change event may have set 0660 root:disk)
            os.chown(n, 0, 0)
            os.chmod(n, 0o600)

        def dump(user, *extra, env=None, timeout=60):
            for f in os.listdir(out):
                os.remove(os.path.join(out, f))
            return run([vorsk, "--dest", out, "dump", "--store", name] + list(extra), user, env, timeout)

        check(run(["dd", "if=" + node, "of=/dev/null", "count=1"], granted).returncode != 0,
              "the test user cannot read the node directly")

        # Granted: the whole device and a partition, byte for byte.
        r = dump(granted)
        whole = os.path.join(out, "%s_0_%d.img" % (name, SECTORS * 512))
        check(r.returncode == 0 and "\nDone\n" in r.stdout, "the granted user's dump ends in Done",
              r.stdout + r.stderr)
        check(os.path.exists(whole) and open(whole, "rb").read() == data, "the whole device, byte for byte")
        r = dump(granted, "--partition", name + "p1")
        part = os.path.join(out, "%s_%sp1_0_%d.img" % (name, name, PARTITION[1] * 512))
        check(r.returncode == 0 and "\nDone\n" in r.stdout, "the granted user's partition dump ends in Done",
              r.stdout + r.stderr)
        start, count = PARTITION[0] * 512, PARTITION[1] * 512
        check(os.path.exists(part) and open(part, "rb").read() == data[start:start + count],
              "the partition, byte for byte")

        # Not granted: one line that says which and how to proceed, exit 1, no image.
        advice = "; join the 'disk' group or run vorsk as root"
        cases = [
            (plain, {}, "UDisks2 needs an administrator's password to open %s, and no polkit authentication agent "
                        "is running to ask for it; run vorsk in a desktop session, join the 'disk' group or run "
                        "vorsk as root" % node),
            (refused, {}, "UDisks2 refused to open %s (not authorized)%s" % (node, advice)),
            (granted, {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=%s/no-bus" % work},
             "no system bus to ask UDisks2 to open %s (No such file or directory)%s" % (node, advice)),
        ]
        for user, env, line in cases:
            what = "no bus" if env else user
            try:
                r = dump(user, env=env, timeout=2)  # never a hang: at once, well within two seconds
            except subprocess.TimeoutExpired:
                check(False, what + ": the dump ends within two seconds")
                continue
            check(r.returncode == 1, what + ": exit code 1", "%d\n%s%s" % (r.returncode, r.stdout, r.stderr))
            check(r.stderr == "vorsk: " + line + "\n", what + ": one line says why", r.stderr)
            check(os.listdir(out) == [], what + ": no image is left", str(os.listdir(out)))

        # --no-udisks: the daemon is never asked, the dialog says what the system said.
        r = run([vorsk, "--no-udisks", "--dest", out, "act", "store=" + name, "hidden"], granted)
        check(r.stderr == "" and "OpenStore failed with error 5: Permission denied\n" in r.stdout,
              "--no-udisks: plain 'Permission denied', no word of UDisks2", r.stdout + r.stderr)
        # Asked, the hidden search reads the boot record through the daemon.
        r = run([vorsk, "--dest", out, "act", "store=" + name, "hidden"], granted)
        check(r.stderr == "" and "failed" not in r.stdout, "the granted user's Hidden reads the boot record",
              r.stdout + r.stderr)

        # Restore without root: the granted user writes a card only root may open, through OpenDevice "rw".
        card = os.path.join(work, "target.card")
        with open(card, "wb") as f:
            f.write(os.urandom(len(data) + 1048576))
        target = subprocess.run(["losetup", "-f", "--show", card], check=True, capture_output=True,
                                text=True).stdout.strip()
        stack.callback(subprocess.run, ["losetup", "-d", target], check=False)
        subprocess.run(["udevadm", "trigger", "--action=change", target], check=True)
        subprocess.run(["udevadm", "settle", "--timeout=20"], check=False)
        deadline = time.monotonic() + 20
        while not known_to_udisks(bus, target) and time.monotonic() < deadline:
            time.sleep(0.1)
        os.chown(target, 0, 0)
        os.chmod(target, 0o600)
        r = run([vorsk, "restore", image, "--to", target, "--yes"], granted, timeout=120)
        check(r.returncode == 0 and target + ": Restored and verified" in r.stdout,
              "the granted user's restore is verified", r.stdout + r.stderr)
        with open(target, "rb") as f:
            check(f.read(len(data)) == data, "the restored card holds the image, byte for byte")
        r = run([vorsk, "restore", image, "--to", target, "--yes", "--no-udisks"], granted)
        check(r.returncode == 1 and "Permission denied" in r.stderr and "UDisks2" not in r.stderr,
              "--no-udisks: the restore is refused with the system's word", r.stdout + r.stderr)

    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
