#!/usr/bin/python3
# How long a reader kept bench/slow_disk.py's device waiting: from the request log (slow_disk.py --log)
# and the reader's start and end (seconds since the epoch), the time the device spent answering reads
# ("busy") and the time it had no request while the reader ran ("idle"), split into the idle time before
# the first read, between reads and after the last one, with the longest gaps between reads.
#
#   device_idle.py LOG START END [--gaps N]
#
# Prints one line "busy B idle I head H between W tail T requests R bytes N" (seconds, bytes), then with
# --gaps the N longest gaps between reads as "GAP_SECONDS AT_SECONDS_AFTER_START OFFSET_OF_THE_NEXT_READ".
import argparse
import sys


def analyse(reads, start, end):
    """reads: (start, end, offset, length) of each request, in any order; start, end: the reader's run.
    Returns a dict of busy, idle, head, between, tail, requests, bytes and gaps (gap, at, next offset)."""
    reads = sorted(r for r in reads if r[1] > start and r[0] < end)
    busy = 0.0
    gaps = []
    covered = start  # the device was busy or the reader had not yet asked, up to here
    for s, e, offset, _ in reads:
        s, e = max(s, start), min(e, end)
        if s > covered and covered > start:
            gaps.append((s - covered, covered - start, offset))
        if e > covered:
            busy += e - max(s, covered)
            covered = e
    head = reads[0][0] - start if reads else end - start
    tail = end - covered if reads else 0.0
    between = sum(g[0] for g in gaps)
    return {"busy": busy, "idle": head + between + tail, "head": max(head, 0.0), "between": between,
            "tail": max(tail, 0.0), "requests": len(reads), "bytes": sum(r[3] for r in reads),
            "gaps": sorted(gaps, reverse=True)}


def main():
    parser = argparse.ArgumentParser(description="The device's busy and idle time while a reader ran.")
    parser.add_argument("log")
    parser.add_argument("start", type=float)
    parser.add_argument("end", type=float)
    parser.add_argument("--gaps", type=int, default=0, help="also print the N longest gaps between reads")
    args = parser.parse_args()
    reads = []
    with open(args.log) as f:
        for line in f:
            s, e, offset, length = line.split()
            reads.append((float(s), float(e), int(offset), int(length)))
    a = analyse(reads, args.start, args.end)
    print("busy %.3f idle %.3f head %.3f between %.3f tail %.3f requests %d bytes %d" % (
        a["busy"], a["idle"], a["head"], a["between"], a["tail"], a["requests"], a["bytes"]))
    for gap, at, offset in a["gaps"][:args.gaps]:
        print("%.4f %.4f %d" % (gap, at, offset))
    return 0


if __name__ == "__main__":
    sys.exit(main())
