#!/usr/bin/env -S python3 -E
''''exec python3 -E "$0" "$@" # '''
__doc__ = """Start-up and idle frames of two builds of the game program, side by side.

    bench/boot_rounds.py OLD NEW [--rounds 7] [--frames 600] [--after N] [--read]
        [--timeline FILE] [--old-args ARGS] [--new-args ARGS] [--wall]

Runs each program headless in fixed steps on the sample disc, in rounds that
alternate which goes first: for 1 frame (the boot to the root object and its
first frame) and for 1 + FRAMES frames; the idle frame is the difference over
FRAMES. With --after N it times frames N + 1 to N + FRAMES instead (runs of N
and N + FRAMES frames), such as the title's fade from about frame 1250. With
--read every frame's display copy makes its image, so no draw is dropped
unseen: headless, only the frames a capture writes are read, so each run
captures every frame into a folder of its own (in memory, /dev/shm, where
there is one), removed after the run; the time then holds each frame's PNG
write too, on both sides (a capture that cannot be written ends the run, so
no run reads frames without writing them). A window packs each frame's XFB
instead, which these runs leave out. CPU time is the process's user + system time (getrusage of the child,
threads and a re-executed image included, with /usr/bin/time's own start, well
under a millisecond); memory the program's peak resident set as /usr/bin/time
reports it (the rusage of a child Python starts begins at Python's own size).
With --wall the frames are timed by the wall clock instead, which with render
threads is what a player waits; with --after and without --read, within one
run, from when the image of frame N is written to when that of frame
N + FRAMES is (the frames between go unread). --timeline plays an input timeline (such as
tests/boot/WholeGame.timeline, whose range mission runs from about frame 945
to 1640, a shot fired at 1070), and --old-args and --new-args add options to one side, so that one
program can run against itself (--old-args="--render-threads 1"
--new-args="--render-threads 4"). Prints each side's median and the minimum
and median of the per-round ratios NEW / OLD, with the machine's load.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import shlex
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.realpath(__file__)), ".."))
# The tree's signal handling; the checkout is left without compiled modules.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts", "lib"))
import stopping  # noqa: E402

TIME = "/usr/bin/time"


def run(program, disc, frames, read=None, extra=(), wall=False, every=1):
    args = [program, "--headless", "--fixed-step", "--disc", disc, "--frames", str(frames), *extra]
    if read:
        args += ["--capture", read, "--capture-every", str(every)]
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        proc = stopping.Popen([TIME, "-f", "%M", "-o", peak.name] + args, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start if wall else usage.ru_utime + usage.ru_stime
        if status != 0:
            sys.exit(f"{program} ended with status {status}")
        kilobytes = int(peak.read().split()[-1])
    return seconds, kilobytes


def read_run(program, disc, frames, read, extra, wall):
    """run(), every frame captured into a folder of its own under READ when READ is given."""
    if not read:
        return run(program, disc, frames, None, extra, wall)
    folder = tempfile.mkdtemp(dir=read)
    try:
        return run(program, disc, frames, folder, extra, wall)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def frames_wall(program, disc, after, frames, extra):
    """Wall seconds from frame AFTER's image to frame AFTER + FRAMES's, and the peak resident set."""
    every = math.gcd(after, after + frames)
    folder = tempfile.mkdtemp()
    try:
        _, rss = run(program, disc, after + frames + 1, folder, extra, True, every)
        first, last = (os.stat(os.path.join(folder, f"frame_{n:06d}.png")).st_mtime_ns for n in (after, after + frames))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return (last - first) * 1e-9, rss


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--frames", type=int, default=600)
    ap.add_argument("--after", type=int, default=0)
    ap.add_argument("--read", action="store_true")
    ap.add_argument("--timeline")
    ap.add_argument("--old-args", default="")
    ap.add_argument("--new-args", default="")
    ap.add_argument("--wall", action="store_true")
    args = ap.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing: the peak resident set is read from it (apt-get install time)")
    timed = "wall" if args.wall else "CPU"
    extras = [shlex.split(args.old_args), shlex.split(args.new_args)]
    if args.timeline:
        for e in extras:
            e += ["--input-timeline", os.path.abspath(args.timeline)]
    memory = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    read = tempfile.mkdtemp(dir=memory) if args.read else None
    disc = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "disc")
    window = f"frames {args.after + 1}-{args.after + args.frames}, ms {timed} a frame"
    if args.after:
        rows = {window: ([], []), "peak resident, MB": ([], [])}
    else:
        rows = {f"boot + 1 frame, ms {timed}": ([], []), f"idle frame, us {timed}": ([], []),
                "peak resident, MB": ([], [])}
    load = os.getloadavg()
    for r in range(args.rounds):
        for side in ((0, 1) if r % 2 == 0 else (1, 0)):
            program, extra = (args.old, args.new)[side], extras[side]
            if args.after and args.wall and not read:
                seconds, rss = frames_wall(program, disc, args.after, args.frames, extra)
                rows[window][side].append(seconds / args.frames * 1e3)
                rows["peak resident, MB"][side].append(rss / 1024)
                continue
            if args.after:
                start, _ = read_run(program, disc, args.after, read, extra, args.wall)
                long, rss = read_run(program, disc, args.after + args.frames, read, extra, args.wall)
                rows[window][side].append((long - start) / args.frames * 1e3)
                rows["peak resident, MB"][side].append(rss / 1024)
                continue
            boot, rss = read_run(program, disc, 1, read, extra, args.wall)
            long, _ = read_run(program, disc, args.frames + 1, read, extra, args.wall)
            rows[f"boot + 1 frame, ms {timed}"][side].append(boot * 1e3)
            rows[f"idle frame, us {timed}"][side].append((long - boot) / args.frames * 1e6)
            rows["peak resident, MB"][side].append(rss / 1024)
    end = os.getloadavg()
    if read:
        shutil.rmtree(read, ignore_errors=True)
    print(f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the start, {end[0]:.2f} {end[1]:.2f} "
          f"{end[2]:.2f} at the end; {args.rounds} alternating rounds; ratio = new / old")
    print(f"{'':36} {'old median':>11} {'new median':>11} {'ratio min':>10} {'ratio med':>10}")
    for name, (old, new) in rows.items():
        ratios = [n / o for o, n in zip(old, new) if o > 0]
        print(f"{name:36} {statistics.median(old):11.2f} {statistics.median(new):11.2f} {min(ratios):10.3f} "
              f"{statistics.median(ratios):10.3f}")


if __name__ == "__main__":
    stopping.main("boot_rounds.py", main)
