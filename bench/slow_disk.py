#!/usr/bin/python3
# A slow disk for the used-only benchmark: a FUSE file system that serves one read-only file, "disk", with
# the bytes of an image file, each read taking as long as a card would need for it (the bytes over RATE,
# plus a fixed cost per request). A loop device on the machine's own disk would read holes for free and
# hide what reading costs on a card.
#
#   slow_disk.py IMAGE MOUNTPOINT [--rate BYTES_PER_SECOND] [--request-us MICROSECONDS] [--log FILE]
#
# With --log, each read appends a line "START END OFFSET LENGTH" to FILE (seconds since the epoch, as
# strace -ttt prints them; START when the request reached this process, END when it was answered),
# so that bench/device_idle.py can tell when the device was busy and when it waited for its reader.
#
# Served with direct_io, so nothing is cached between the loop device and this process. Runs in the
# foreground until unmounted.
import argparse
import errno
import os
import stat
import sys
import time

try:
    import fusepy as fuse  # Debian's python3-fusepy
except ImportError:
    import fuse


class SlowDisk(fuse.Operations):
    def __init__(self, image, rate, request_seconds, log=None):
        self.fd = os.open(image, os.O_RDONLY)
        self.log = log
        self.size = os.fstat(self.fd).st_size
        self.rate = rate
        self.request_seconds = request_seconds
        self.started = time.time()

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2}
        if path == "/disk":
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": self.size,
                    "st_mtime": self.started, "st_ctime": self.started, "st_atime": self.started}
        raise fuse.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "disk"]

    def open(self, path, flags):
        if path != "/disk":
            raise fuse.FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fuse.FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        start = time.time()
        data = os.pread(self.fd, max(0, min(offset + size, self.size) - offset), offset)
        time.sleep(self.request_seconds + len(data) / self.rate)
        if self.log:
            self.log.write("%.6f %.6f %d %d\n" % (start, time.time(), offset, len(data)))
        return data


def main():
    parser = argparse.ArgumentParser(description="Serve IMAGE as MOUNTPOINT/disk, read as slowly as a card.")
    parser.add_argument("image")
    parser.add_argument("mountpoint")
    parser.add_argument("--rate", type=float, default=40e6, help="bytes per second (default 40e6)")
    parser.add_argument("--request-us", type=float, default=100, help="cost of each request (default 100 us)")
    parser.add_argument("--log", help="append a line per read to this file: start, end, offset, length")
    args = parser.parse_args()
    log = open(args.log, "a") if args.log else None
    disk = SlowDisk(args.image, args.rate, args.request_us / 1e6, log)
    fuse.FUSE(disk, args.mountpoint, foreground=True, nothreads=True, ro=True, direct_io=True, fsname="slow_disk",
              allow_other=True)
    if log:
        log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
