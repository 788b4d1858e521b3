#!/usr/bin/env python3
"""vorsk.exe under Wine writes the same images as the Linux build, with the same panel texts and boxes.

Usage: parity_test.py VORSK VORSK_EXE WINE

Runs each dump with both builds in folders of their own and compares:
- `--demo --trace dump` in each mode: every trace line the same (line ends aside), except the free
  megabytes of the demo SD card's real folder, which other programs change between two runs;
- `--image FILE --dest DIR --trace dump` of a partition and of the whole image: the panels and boxes
  from the store's selection on the same, with each build's folder text (how its system writes DIR)
  read as one; the stores found at start are each machine's own and are not compared.
The images must be byte for byte the same.
Then `restore` with what both builds refuse (no such image, a target that is no device, no terminal
without --yes): the same texts and exit codes. (Writing a drive is tested by the Windows build's own
restore tests on drives in memory: Wine has no drive to write.)
"""
import filecmp
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

DEMO_RUNS = [("full", []), ("partition", ["--partition", "Part01"]), ("hidden", ["--hidden"])]
IMAGE_RUNS = [("image partition", ["--partition", "img0p1"]), ("image whole", [])]


def write_image(path, sectors=8192):
    """A disk image whose sectors name their own numbers, with two partitions in its boot record."""
    data = bytearray()
    for s in range(sectors):
        data += ("sector %08X\n" % s).encode() * 32
    data[0:512] = bytes(512)
    for i, (kind, start, count) in enumerate([(0x0C, 63, 2000), (0x83, 4096, 4096)]):
        data[446 + 16 * i:462 + 16 * i] = bytes([0, 0, 0, 0, kind, 0, 0, 0]) + struct.pack("<II", start, count)
    data[510:512] = b"\x55\xaa"
    with open(path, "wb") as f:
        f.write(data)


def run(command, cwd, env):
    out = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited {out.returncode}: {out.stderr[-1500:]}")
    return out.stdout.replace("\r\n", "\n")


def images(folder):
    found = []
    for base, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, f), folder) for f in files if f.endswith(".img")]
    return sorted(found)


def same_images(left, right):
    a, b = images(left), images(right)
    if not a or a != b:
        raise AssertionError(f"image files differ: Linux {a}, Windows {b}")
    for name in a:
        if not filecmp.cmp(os.path.join(left, name), os.path.join(right, name), shallow=False):
            raise AssertionError(f"{name}: the Windows build's image differs from the Linux build's")
    return a


def demo_trace(text):
    return re.sub(r"(Storage Card\\t\\t\d+MB, )\d+(MB free)", r"\1_\2", text)


def dialog_records(text, folder):
    """Panels and boxes from the store's selection on, the folder text replaced by <DEST>."""
    records = [json.loads(line) for line in text.splitlines() if line.strip()]
    shown = [r for r in records if "panel" in r or "box" in r]
    start = next((i for i, r in enumerate(shown) if r.get("panel", "").startswith("Store:")), len(shown))
    return json.loads(json.dumps(shown[start:]).replace(json.dumps(folder)[1:-1], "<DEST>"))


RESTORE_RUNS = [
    ("restore: no such image", ["restore", "missing.img", "--to", "disk.img", "--yes"], 2),
    ("restore: a file is no device", ["restore", "disk.img", "--to", "disk.img", "--yes"], 1),
    ("restore: no terminal without --yes", ["restore", "disk.img", "--to", "disk.img"], 2),
]


def restore_parity(vorsk, exe, wine, root, env):
    """Each restore run's output and exit code, the same from both builds; the failures' names."""
    failures = []
    for name, args, code in RESTORE_RUNS:
        linux = subprocess.run([vorsk, *args], cwd=root, env=env, capture_output=True, text=True, timeout=120,
                               stdin=subprocess.DEVNULL)
        windows = subprocess.run([wine, exe, *args], cwd=root, env=env, capture_output=True, text=True, timeout=300,
                                 stdin=subprocess.DEVNULL)
        said = [(r.returncode, r.stdout.replace("\r\n", "\n"), r.stderr.replace("\r\n", "\n")) for r in (linux, windows)]
        if said[0] != said[1] or said[0][0] != code:
            print(f"FAIL {name}: Linux {said[0]}, Windows {said[1]}, exit code {code} expected")
            failures.append(name)
        else:
            print(f"ok   {name}: exit code {code}")
    return failures


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    vorsk, exe, wine = (os.path.abspath(a) for a in sys.argv[1:])
    env = dict(os.environ, WINEDEBUG="-all")
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="vorsk-parity-") as root:
        write_image(os.path.join(root, "disk.img"))
        cases = [(name, "demo", args) for name, args in DEMO_RUNS] + [(name, "image", args) for name, args in IMAGE_RUNS]
        for n, (name, kind, args) in enumerate(cases):
            left, right = os.path.join(root, f"{n}-linux"), os.path.join(root, f"{n}-windows")
            os.makedirs(os.path.join(left, "out"))
            os.makedirs(os.path.join(right, "out"))
            try:
                if kind == "demo":
                    command = ["--demo", "--trace", "dump", "--store", "DSK1:", *args]
                else:
                    command = ["--image", "../disk.img", "--dest", "out", "--trace", "dump", "--store", "img0", *args]
                linux = run([vorsk, *command], left, env)
                windows = run([wine, exe, *command], right, env)
                if kind == "demo":
                    if demo_trace(linux) != demo_trace(windows):
                        raise AssertionError("traces differ:\nLinux:\n" + linux + "\nWindows:\n" + windows)
                else:
                    unix_folder = os.path.join(left, "out").lstrip("/").replace("/", "\\")
                    win_folder = "Z:" + os.path.join(right, "out").replace("/", "\\")
                    a, b = dialog_records(linux, unix_folder), dialog_records(windows, win_folder)
                    if not a or a != b:
                        raise AssertionError(f"panels and boxes differ:\nLinux:   {a}\nWindows: {b}")
                found = same_images(left, right)
                print(f"ok   {name}: {', '.join(found)}")
                passed += 1
            except AssertionError as failure:
                print(f"FAIL {name}: {failure}")
                failed += 1
        restore_failures = restore_parity(vorsk, exe, wine, root, env)
        failed += len(restore_failures)
        passed += len(RESTORE_RUNS) - len(restore_failures)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
