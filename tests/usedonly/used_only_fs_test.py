#!/usr/bin/env python3
"""Used blocks only on real file systems made without mounting (mke2fs -d and debugfs, mkfs.vfat and
mtools, mkfs.exfat, mkntfs and ntfscp), with files, deletions and fragmented files, dumped by vorsk with
--used-only. The reference is sleuthkit's blkls, which reads each file system's allocation on its own:
every allocated unit is in the image byte for byte, every block the map leaves out is free and zeros,
fsck of the image finds nothing, the files read back equal the originals, and bmaptool copy of the image
writes a device whose allocated units equal the source's. Dirty volumes are copied whole, with the
reason in the report.

Usage: used_only_fs_test.py VORSK_EXE
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

VORSK = None
MiB = 1 << 20


def run(*cmd, check=True, stdin=None):
    r = subprocess.run(cmd, capture_output=True, text=True, input=stdin)
    if check and r.returncode != 0:
        raise AssertionError("%s failed (%d): %s%s" % (" ".join(cmd), r.returncode, r.stdout, r.stderr))
    return r


def slurp(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def have(*tools):
    return all(shutil.which(t) for t in tools)


def payload(seed, size):
    """Bytes that name their file and position, so a misplaced block shows."""
    out = bytearray()
    n = 0
    while len(out) < size:
        out += hashlib.sha256(b"%s:%d" % (seed.encode(), n)).digest()
        n += 1
    return bytes(out[:size])


class Part:
    """A file system at `offset` bytes of the disk: its kind, sleuthkit's unit, the files it should hold."""

    def __init__(self, kind, offset, length, unit, files, dirty=False):
        self.kind, self.offset, self.length, self.unit, self.files, self.dirty = kind, offset, length, unit, files, dirty


def write_files(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def make_ext(work, name, size, kind, block, dirty=False):
    """ext2/ext4 with files; one deleted, then a larger one written into its hole and past it."""
    src = os.path.join(work, name + ".src")
    files = {"a.bin": payload(name + "a", 3 * MiB), "b.bin": payload(name + "b", 2 * MiB + 123),
             "c.txt": payload(name + "c", 1000)}
    write_files(src, files)
    fs = os.path.join(work, name + ".fs")
    with open(fs, "wb") as f:
        f.truncate(size)
    run("mke2fs", "-q", "-F", "-t", kind, "-b", str(block), "-d", src, fs)
    big = payload(name + "big", 3 * MiB + 5)
    with open(os.path.join(work, name + ".big"), "wb") as f:
        f.write(big)
    run("debugfs", "-w", "-R", "rm b.bin", fs)
    run("debugfs", "-w", "-R", "write %s big.bin" % os.path.join(work, name + ".big"), fs)
    del files["b.bin"]
    files["big.bin"] = big
    if dirty:
        run("debugfs", "-w", "-R", "feature needs_recovery", fs)
    return fs, files


def make_fat(work, name, size, bits, dirty=False):
    """FAT16/32 with files; one deleted, then a larger one written into its hole and past it. Dirty: True or
    "boot" sets the dirty bit Linux keeps in the boot sector; "fat" clears the clean-shutdown bit of FAT
    entry 1 in every copy of the FAT, as Windows marks a volume in use."""
    fs = os.path.join(work, name + ".fs")
    with open(fs, "wb") as f:
        f.truncate(size)
    run("mkfs.vfat", "-F", str(bits), "-s", "1", "-S", "512", fs)
    files = {"A.BIN": payload(name + "a", 2 * MiB), "B.BIN": payload(name + "b", MiB + 77),
             "C.TXT": payload(name + "c", 3000)}
    src = os.path.join(work, name + ".src")
    write_files(src, files)
    for n in files:
        run("mcopy", "-i", fs, os.path.join(src, n), "::" + n)
    run("mdel", "-i", fs, "::B.BIN")
    big = payload(name + "big", 2 * MiB + 9)
    write_files(src, {"BIG.BIN": big})
    run("mcopy", "-i", fs, os.path.join(src, "BIG.BIN"), "::BIG.BIN")
    del files["B.BIN"]
    files["BIG.BIN"] = big
    if dirty == "fat":
        with open(fs, "r+b") as f:
            boot = f.read(512)
            reserved, fats = le(boot, 14, 2), boot[16]
            fat_sectors = le(boot, 22, 2) or le(boot, 36, 4)
            for copy in range(fats):
                at = (reserved + copy * fat_sectors) * 512 + (7 if bits == 32 else 3)
                f.seek(at)
                byte = f.read(1)[0]
                f.seek(at)
                f.write(bytes([byte & (0xF7 if bits == 32 else 0x7F)]))
    elif dirty:
        with open(fs, "r+b") as f:
            f.seek(0x41 if bits == 32 else 0x25)
            f.write(b"\x01")
    return fs, files


def le(data, at, size):
    return int.from_bytes(data[at:at + size], "little")


class Loop:
    """A loop device over a file, attached here and detached on leaving (root only)."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.dev = run("losetup", "-f", "--show", self.path).stdout.strip()
        return self.dev

    def __exit__(self, *exc):
        run("losetup", "-d", self.dev, check=False)


class ExfatMounted:
    """An exFAT image mounted through FUSE (exfat-fuse, on a loop device: it wants a block device as root),
    so that files can be written into it without the kernel's driver. Unmounted and flushed on leaving."""

    def __init__(self, fs, work):
        self.fs, self.mnt = fs, os.path.join(work, "exfat-mnt")

    def __enter__(self):
        if os.geteuid() != 0 or not have("mount.exfat-fuse", "losetup") or not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("exFAT files need root, a loop device and exfat-fuse")
        os.makedirs(self.mnt, exist_ok=True)
        self.loop = Loop(self.fs)
        dev = self.loop.__enter__()
        # -d keeps the daemon in the foreground, so that its end (every write done) can be waited for.
        self.daemon = subprocess.Popen(["mount.exfat-fuse", "-d", dev, self.mnt], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.ismount(self.mnt) or self.daemon.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.ismount(self.mnt):
            self.daemon.kill()
            self.loop.__exit__()
            raise unittest.SkipTest("exfat-fuse could not mount here")
        return self.mnt

    def __exit__(self, *exc):
        run("fusermount", "-u", self.mnt, check=False)
        try:
            self.daemon.wait(timeout=30)
        finally:
            self.loop.__exit__()


def make_exfat(work, name, size, with_files=False, dirty=False):
    """exFAT; with files: one deleted, a larger one written into its hole and past it, and two written in
    turns so that their clusters interleave (fragmented, along FAT chains). Dirty sets VolumeDirty."""
    fs = os.path.join(work, name + ".fs")
    with open(fs, "wb") as f:
        f.truncate(size)
    run("mkfs.exfat", fs)
    files = {}
    if with_files:
        files = {"a.bin": payload(name + "a", 3 * MiB), "b.bin": payload(name + "b", MiB + 77),
                 "c.txt": payload(name + "c", 3000)}
        with ExfatMounted(fs, work) as mnt:
            write_files(mnt, files)
            turns = {"x.bin": payload(name + "x", 12 * 70000 + 11), "y.bin": payload(name + "y", 12 * 70000 + 3)}
            handles = {n: open(os.path.join(mnt, n), "wb") for n in turns}
            for at in range(0, 12 * 70000 + 11, 70000):
                for n, f in handles.items():
                    f.write(turns[n][at:at + 70000])
                    f.flush()
                    os.fsync(f.fileno())
            for f in handles.values():
                f.close()
            files.update(turns)
            os.remove(os.path.join(mnt, "b.bin"))
            del files["b.bin"]
            big = payload(name + "big", 2 * MiB + 9)
            write_files(mnt, {"big.bin": big})
            files["big.bin"] = big
    if dirty:
        with open(fs, "r+b") as f:
            f.seek(106)
            flags = le(f.read(2), 0, 2)
            f.seek(106)
            f.write((flags | 2).to_bytes(2, "little"))
    return fs, files


def make_ntfs(work, name, size, state=None):
    """NTFS with files. State "dirty" sets VOLUME_IS_DIRTY in $Volume (and its mirror); "hibernated" puts
    a hiberfil.sys whose header says "hibr" in the root, as Windows leaves it when it hibernates."""
    fs = os.path.join(work, name + ".fs")
    with open(fs, "wb") as f:
        f.truncate(size)
    run("mkntfs", "-F", "-Q", "-q", "-c", "4096", fs)
    files = {"a.bin": payload(name + "a", 2 * MiB + 1), "c.txt": payload(name + "c", 5000)}
    if state == "hibernated":
        files["hiberfil.sys"] = b"hibr" + bytes(64 * 1024 - 4)
    src = os.path.join(work, name + ".src")
    write_files(src, files)
    for n in files:
        run("ntfscp", "-f", fs, os.path.join(src, n), n)
    if state == "dirty":
        set_ntfs_dirty(fs)
    return fs, files


def set_ntfs_dirty(fs):
    """Sets VOLUME_IS_DIRTY in the volume information of MFT record 3 ($Volume), in $MFT and in $MFTMirr,
    undoing and redoing the record's update sequence around the change."""
    with open(fs, "r+b") as f:
        boot = f.read(512)
        sector = le(boot, 11, 2)
        cluster = sector * boot[13]
        per = boot[0x40] - 256 if boot[0x40] > 127 else boot[0x40]
        record = cluster * per if per > 0 else 1 << -per
        for lcn_at in (0x30, 0x38):
            at = le(boot, lcn_at, 8) * cluster + 3 * record
            f.seek(at)
            r = bytearray(f.read(record))
            assert r[:4] == b"FILE", "MFT record 3 is not a record"
            usa, count = le(r, 4, 2), le(r, 6, 2)
            for i in range(1, count):
                end = i * sector - 2
                r[end:end + 2] = r[usa + 2 * i:usa + 2 * i + 2]
            attr = le(r, 0x14, 2)
            while le(r, attr, 4) != 0x70:
                assert le(r, attr, 4) != 0xFFFFFFFF, "$Volume has no volume information"
                attr += le(r, attr + 4, 4)
            value = attr + le(r, attr + 0x14, 2)
            r[value + 0x0A] |= 0x01
            for i in range(1, count):
                end = i * sector - 2
                r[usa + 2 * i:usa + 2 * i + 2] = r[end:end + 2]
                r[end:end + 2] = r[usa:usa + 2]
            f.seek(at)
            f.write(r)


def build_disk(path, size, parts, label="dos"):
    """A disk of `size` bytes: an MBR with `parts` (offset, fs image, type byte), or one file system alone."""
    with open(path, "wb") as f:
        f.truncate(size)
    if len(parts) == 1 and parts[0][0] == 0:
        table = None
    else:
        table = "".join("%d,%d,%s\n" % (off // 512, os.path.getsize(fs) // 512, t) for off, fs, t in parts)
        run("sfdisk", "-q", "--no-reread", "--no-tell-kernel", path, stdin="label: %s\n" % label + table)
    with open(path, "r+b") as out:
        for off, fs, _ in parts:
            with open(fs, "rb") as f:
                out.seek(off)
                shutil.copyfileobj(f, out)


def allocated_units(disk, part):
    """Sleuthkit's list of allocated units of the file system at part.offset."""
    kind = {"ext": "ext", "fat": "fat", "exfat": "exfat", "ntfs": "ntfs"}[part.kind]
    r = run("blkls", "-a", "-l", "-f", kind, "-o", str(part.offset // 512), disk)
    units = set()
    for line in r.stdout.splitlines():
        m = re.match(r"^(\d+)\|a$", line)
        if m:
            units.add(int(m.group(1)))
    return units


def read_bmap(path):
    text = slurp(path, "r")
    size = int(re.search(r"<ImageSize>\s*(\d+)", text).group(1))
    ranges = [(int(a), int(b) if b else int(a), c)
              for c, a, b in re.findall(r'<Range chksum="([0-9a-f]+)">\s*(\d+)(?:-(\d+))?\s*</Range>', text)]
    return size, ranges


def fsck(kind, path):
    cmd = {"ext": ["e2fsck", "-fn", path], "fat": ["fsck.vfat", "-n", path], "exfat": ["fsck.exfat", "-n", path],
           "ntfs": ["ntfsfix", "-n", path]}[kind]
    return run(*cmd, check=False)


def read_back(kind, path, name, out):
    if kind == "ext":
        run("debugfs", "-R", "dump /%s %s" % (name, out), path)
    elif kind == "fat":
        run("mcopy", "-n", "-i", path, "::" + name, out)
    elif kind == "ntfs":
        with open(out, "wb") as f:
            f.write(subprocess.run(["ntfscat", path, name], capture_output=True, check=True).stdout)
    elif kind == "exfat":
        # sleuthkit's own reading of the directory and the file's clusters (its chain where it has one).
        listing = run("fls", "-f", "exfat", path).stdout
        inode = re.search(r"^r/r (\d+):\t%s$" % re.escape(name), listing, re.M).group(1)
        with open(out, "wb") as f:
            f.write(subprocess.run(["icat", "-f", "exfat", path, inode], capture_output=True, check=True).stdout)
    return slurp(out)


class UsedOnlyOnRealFileSystems(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vorsk-usedonly-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def dump(self, disk, partition=None):
        dest = tempfile.mkdtemp(dir=self.work, prefix="dest-")
        cmd = [VORSK, "--image", disk, "--dest", dest, "--used-only", "dump", "--store", "img0"]
        if partition:
            cmd += ["--partition", partition]
        r = run(*cmd, check=False)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("not a bit-for-bit copy of the device", r.stdout)
        image = [os.path.join(dest, n) for n in os.listdir(dest) if n.endswith(".img")][0]
        report = json.loads(slurp(image + ".json", "r"))
        return image, report

    def check(self, disk, image, report, start, parts):
        """Every part of the disk that lies in the image (which starts at byte `start` of the disk)."""
        src = slurp(disk)
        img = slurp(image)
        size, ranges = read_bmap(image + ".bmap")
        self.assertEqual(size, len(img))
        mapped = set()
        for first, last, digest in ranges:
            mapped.update(range(first, last + 1))
            self.assertEqual(hashlib.sha256(img[first * 4096:(last + 1) * 4096]).hexdigest(), digest)
        usedonly = report["usedOnly"]
        self.assertIn("Not a bit-for-bit copy", usedonly["statement"])
        self.assertEqual(report["sha256"], hashlib.sha256(img).hexdigest())
        for part in parts:
            with self.subTest(part=part.kind, offset=part.offset):
                row = [p for p in usedonly["partitions"] if p["firstSector"] * 512 == part.offset]
                self.assertEqual(len(row), 1, usedonly["partitions"])
                row = row[0]
                if part.dirty:
                    self.assertTrue(row["copiedWholeBecause"], row)
                    self.assertEqual(row["skippedBytes"], 0)
                    lo = part.offset - start
                    self.assertTrue(img[lo:lo + part.length] == src[part.offset:part.offset + part.length])
                    continue
                self.assertIsNone(row["copiedWholeBecause"], row)
                self.assertGreater(row["skippedBytes"], part.length // 5)
                self.assertEqual(row["freeBlocksBitmap"] is not None, True)
                if row["freeBlocksSummary"] is not None:
                    self.assertEqual(row["freeBlocksBitmap"], row["freeBlocksSummary"])
                units = allocated_units(disk, part)
                self.assertTrue(units)
                u = part.unit
                for n in sorted(units):
                    at = part.offset + n * u
                    if at + u > part.offset + part.length:
                        continue
                    self.assertTrue(img[at - start:at - start + u] == src[at:at + u], "allocated unit %d differs" % n)
                # Every block the map leaves out is zeros and holds no allocated unit.
                lo, hi = (part.offset - start) // 4096, (part.offset + part.length - start) // 4096
                for b in range(lo, hi):
                    if b in mapped:
                        continue
                    self.assertEqual(img[b * 4096:(b + 1) * 4096].count(0), 4096, "unmapped block %d" % b)
                    first = (b * 4096 + start - part.offset) // u
                    last = ((b + 1) * 4096 - 1 + start - part.offset) // u
                    hit = [x for x in range(first, last + 1) if x in units]
                    self.assertFalse(hit, "unmapped block %d holds allocated units %s" % (b, hit))
                # The file system in the image: fsck finds nothing, the files read back as they were.
                extracted = os.path.join(self.work, "extracted.fs")
                with open(extracted, "wb") as f:
                    f.write(img[part.offset - start:part.offset - start + part.length])
                r = fsck(part.kind, extracted)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for name, data in part.files.items():
                    self.assertTrue(read_back(part.kind, extracted, name, os.path.join(self.work, "back")) == data, name)
        return src, img

    def bmaptool_copy(self, image, src, parts, start):
        """bmaptool copy onto a device (a loop device as root, else a file) full of other bytes."""
        target = os.path.join(self.work, "target")
        with open(target, "wb") as f:
            f.write(b"\xa5" * os.path.getsize(image))
        loop = None
        if os.geteuid() == 0 and have("losetup"):
            r = run("losetup", "-f", "--show", target, check=False)
            loop = r.stdout.strip() if r.returncode == 0 else None
        try:
            run("bmaptool", "-q", "copy", image, loop or target)
        finally:
            if loop:
                run("losetup", "-d", loop, check=False)
        out = slurp(target)
        for part in parts:
            if part.dirty:
                continue
            for n in allocated_units_cache[id(part)]:
                at = part.offset + n * part.unit
                if at + part.unit <= part.offset + part.length:
                    self.assertTrue(out[at - start:at - start + part.unit] == src[at:at + part.unit], "unit %d" % n)

    def test_ext4_and_fat32_on_a_boot_record_whole_store(self):
        ext, ext_files = make_ext(self.work, "ext4", 24 * MiB, "ext4", 4096)
        fat, fat_files = make_fat(self.work, "fat32", 40 * MiB, 32)
        disk = os.path.join(self.work, "disk.img")
        build_disk(disk, 70 * MiB, [(MiB, ext, "83"), (26 * MiB, fat, "c")])
        parts = [Part("ext", MiB, 24 * MiB, 4096, ext_files), Part("fat", 26 * MiB, 40 * MiB, 512, fat_files)]
        image, report = self.dump(disk)
        self.assertEqual(report["usedOnly"]["partitionTable"], "mbr")
        src, _ = self.check(disk, image, report, 0, parts)
        for p in parts:
            allocated_units_cache[id(p)] = allocated_units(disk, p)
        self.bmaptool_copy(image, src, parts, 0)
        self.verify_store(disk, image)

    def verify_store(self, disk, image):
        """verify --store compares the mapped ranges and checks the rest for zeros; verify IMAGE is unchanged."""
        verify = [VORSK, "--image", disk, "verify", "--store", "img0", image]
        r = run(*verify, check=False)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("identical in the ranges %s.bmap maps" % image, r.stdout)
        self.assertIn("not read in the dump", r.stdout)
        r = run(VORSK, "verify", image, check=False)
        self.assertEqual((r.returncode, r.stdout.splitlines()[-1]), (0, "verify: identical to its report"))
        size, ranges = read_bmap(image + ".bmap")
        hole = next(b for b in range(size // 4096) if not any(f <= b <= l for f, l, _ in ranges))
        original = slurp(image)
        with open(image, "r+b") as f:
            f.seek(hole * 4096 + 100)
            f.write(b"x")
        r = run(*verify, check=False)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("should be zero: its map has it as not read", r.stdout)
        with open(image, "wb") as f:
            f.write(original)
        with open(image + ".bmap", "a") as f:
            f.write("<!-- changed -->\n")
        r = run(*verify, check=False)
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn("checksum does not match", r.stdout)

    def test_partitions_dumped_alone(self):
        # FAT16 at sector 63: its clusters do not lie on the disk's pages.
        fat, fat_files = make_fat(self.work, "fat16", 20 * MiB, 16)
        ext, ext_files = make_ext(self.work, "ext2", 16 * MiB, "ext2", 1024)
        disk = os.path.join(self.work, "disk.img")
        build_disk(disk, 40 * MiB, [(63 * 512, fat, "6"), (22 * MiB, ext, "83")])
        for name, part in (("img0p1", Part("fat", 63 * 512, 20 * MiB, 512, fat_files)),
                           ("img0p2", Part("ext", 22 * MiB, 16 * MiB, 1024, ext_files))):
            with self.subTest(partition=name):
                image, report = self.dump(disk, name)
                self.check(disk, image, report, part.offset, [part])

    def test_a_guid_partition_table(self):
        ext, ext_files = make_ext(self.work, "gext4", 16 * MiB, "ext4", 4096)
        fat, fat_files = make_fat(self.work, "gfat16", 20 * MiB, 16)
        disk = os.path.join(self.work, "disk.img")
        build_disk(disk, 40 * MiB, [(MiB, ext, "L"), (18 * MiB, fat, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7")], "gpt")
        parts = [Part("ext", MiB, 16 * MiB, 4096, ext_files), Part("fat", 18 * MiB, 20 * MiB, 512, fat_files)]
        image, report = self.dump(disk)
        self.assertEqual(report["usedOnly"]["partitionTable"], "gpt")
        self.check(disk, image, report, 0, parts)

    def test_one_file_system_without_a_table(self):
        cases = [("exfat", lambda: make_exfat(self.work, "exfat", 32 * MiB), 512, 32 * MiB, ("mkfs.exfat",))]
        cases.append(("ntfs", lambda: make_ntfs(self.work, "ntfs", 32 * MiB), 4096, 32 * MiB, ("mkntfs", "ntfscp")))
        for kind, make, unit, size, tools in cases:
            with self.subTest(kind=kind):
                if not have(*tools):
                    self.skipTest("%s is not installed" % tools[0])
                fs, files = make()
                image, report = self.dump(fs)
                self.assertEqual(report["usedOnly"]["partitionTable"], "none")
                # NTFS keeps a backup boot sector in the partition's last sector: it is read.
                self.check(fs, image, report, 0, [Part(kind, 0, size, unit, files)])
                if kind == "ntfs":
                    self.assertEqual(slurp(image)[-512:], slurp(fs)[-512:])

    def test_dirty_volumes_are_copied_whole_with_the_reason(self):
        ext, _ = make_ext(self.work, "dext", 16 * MiB, "ext4", 4096, dirty=True)
        fat, fat_files = make_fat(self.work, "dfat", 40 * MiB, 32, dirty=True)
        clean, clean_files = make_fat(self.work, "cfat", 20 * MiB, 16)
        disk = os.path.join(self.work, "disk.img")
        build_disk(disk, 80 * MiB, [(MiB, ext, "83"), (18 * MiB, fat, "c"), (59 * MiB, clean, "6")])
        parts = [Part("ext", MiB, 16 * MiB, 4096, {}, dirty=True), Part("fat", 18 * MiB, 40 * MiB, 512, {}, dirty=True),
                 Part("fat", 59 * MiB, 20 * MiB, 512, clean_files)]
        image, report = self.dump(disk)
        self.check(disk, image, report, 0, parts)
        reasons = [p["copiedWholeBecause"] for p in report["usedOnly"]["partitions"]]
        self.assertIn("journal needs recovery", reasons[0])
        self.assertIn("dirty", reasons[1])

    def test_exfat_with_files_deletions_and_fragmentation(self):
        if not have("mkfs.exfat", "fsck.exfat", "fls", "icat"):
            self.skipTest("exfatprogs or sleuthkit is not installed")
        fs, files = make_exfat(self.work, "exfat", 48 * MiB, with_files=True)
        self.assertTrue(fragmented(fs, "x.bin"), "the fixture's interleaved file is in one piece")
        disk = os.path.join(self.work, "disk.img")
        build_disk(disk, 50 * MiB, [(MiB, fs, "7")])
        image, report = self.dump(disk)
        self.assertEqual(report["usedOnly"]["partitions"][0]["fileSystem"], "exfat")
        self.check(disk, image, report, 0, [Part("exfat", MiB, 48 * MiB, 512, files)])

    def test_windows_marks_are_copied_whole_with_the_reason(self):
        if not have("mkfs.exfat", "mkntfs", "ntfscp"):
            self.skipTest("exfatprogs or ntfs-3g is not installed")
        fat, _ = make_fat(self.work, "wfat", 20 * MiB, 16, dirty="fat")
        exfat, _ = make_exfat(self.work, "wexfat", 16 * MiB, dirty=True)
        ntfs, _ = make_ntfs(self.work, "wntfs", 16 * MiB, state="dirty")
        hiber, _ = make_ntfs(self.work, "hntfs", 16 * MiB, state="hibernated")
        disk = os.path.join(self.work, "disk.img")
        build_disk(disk, 71 * MiB, [(MiB, fat, "6"), (21 * MiB, exfat, "7"), (37 * MiB, ntfs, "7"),
                                    (54 * MiB, hiber, "7")])
        parts = [Part("fat", MiB, 20 * MiB, 512, {}, dirty=True), Part("exfat", 21 * MiB, 16 * MiB, 512, {}, dirty=True),
                 Part("ntfs", 37 * MiB, 16 * MiB, 4096, {}, dirty=True),
                 Part("ntfs", 54 * MiB, 16 * MiB, 4096, {}, dirty=True)]
        image, report = self.dump(disk)
        self.check(disk, image, report, 0, parts)
        rows = report["usedOnly"]["partitions"]
        self.assertEqual([r["fileSystem"] for r in rows], ["fat16", "exfat", "ntfs", "ntfs"])
        for row, why in zip(rows, ["dirty", "dirty", "dirty", "hibernated"]):
            with self.subTest(fileSystem=row["fileSystem"], why=why):
                self.assertIn(why, row["copiedWholeBecause"] or "")


def fragmented(fs, name):
    """Whether sleuthkit finds the file's sectors in more than one run."""
    inode = re.search(r"^r/r (\d+):\t%s$" % re.escape(name), run("fls", "-f", "exfat", fs).stdout, re.M).group(1)
    text = run("istat", "-f", "exfat", fs, inode).stdout
    sectors = [int(x) for x in re.findall(r"\d+", text.split("Sectors:", 1)[1])]
    return any(b != a + 1 for a, b in zip(sectors, sectors[1:]))


allocated_units_cache = {}


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    VORSK = sys.argv.pop(1)
    if not have("mke2fs", "debugfs", "mkfs.vfat", "mcopy", "blkls", "bmaptool", "sfdisk"):
        print("skipped: the fixtures' tools (e2fsprogs, dosfstools, mtools, sleuthkit, bmap-tools) are missing")
        sys.exit(77)
    unittest.main(verbosity=2)
