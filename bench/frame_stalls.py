#!/usr/bin/env -S python3 -E
''''exec python3 -E "$0" "$@" # '''
__doc__ = """The longest wall-clock frames of the sample disc's whole path, played in real time.

    bench/frame_stalls.py [PROGRAM] [--rounds 3] [--timeline FILE] [--top 5] [--window]

Runs the game program (build/brashwing by default) headless on the sample disc in
real time (no --fixed-step: the streams read on their own threads and the time
step is the wall clock's, as in a window), driven by an input timeline
(bench/real_time_path.timeline: the whole-game test's path with room for loads
that take longer than in fixed steps), with BRASH_FRAME_TIMES set, so that the
program writes each frame's wall-clock time and the named piece of work that
took the most of it (core/FrameStalls.h). It prints, per round, the longest
frame of the whole path and of each load on it (the title's range, the range,
the credits), each with its cause, then the rounds' median and maximum, with
the machine's load average: a frame time is read against the load it ran
under. --window plays it in a window on the display that DISPLAY names (each
frame's image then converted and shown, the sound device open) instead of
headless. BRASH_BENCH_ROUNDS=1 plays one short round: up to the title over its
range (the first load), about 15 seconds.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.realpath(__file__)), ".."))
# The tree's signal handling; the checkout is left without compiled modules.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts", "lib"))
import stopping  # noqa: E402



def game_states():
    """The game's modes by name, as game/UTGame.h numbers them (STATE_RUN = 7, ...)."""
    with open(os.path.join(ROOT, "game", "UTGame.h")) as f:
        found = dict(re.findall(r"\b(STATE_[A-Z0-9_]+) = ([0-9]+),", f.read()))
    return {name: int(number) for name, number in found.items()}


# The game's modes that open and close each load: the first switch into OPEN
# starts it, the next switch into CLOSE ends it.
STATES = game_states()
STATE_RUN, STATE_TITLE_LOAD_TITLE, STATE_TITLE_RUN_MISSION = (
    STATES["STATE_RUN"], STATES["STATE_TITLE_LOAD_TITLE"], STATES["STATE_TITLE_RUN_MISSION"])
STATE_TITLE_END_TO_NEW_GAME, STATE_TITLE_END_TO_LOAD_GAME, STATE_TITLE_END_TO_CREDITS = (
    STATES["STATE_TITLE_END_TO_NEW_GAME"], STATES["STATE_TITLE_END_TO_LOAD_GAME"], STATES["STATE_TITLE_END_TO_CREDITS"])
STATE_CREDITS_RUN_MISSION = STATES["STATE_CREDITS_RUN_MISSION"]
LOADS = (
    ("title's range", {STATE_TITLE_LOAD_TITLE}, {STATE_TITLE_RUN_MISSION, STATE_CREDITS_RUN_MISSION}),
    ("range", {STATE_TITLE_END_TO_NEW_GAME, STATE_TITLE_END_TO_LOAD_GAME}, {STATE_RUN}),
    ("credits", {STATE_TITLE_END_TO_CREDITS}, {STATE_CREDITS_RUN_MISSION}),
)
# Frames of the whole path (the last load's credits have rolled by then), and
# of the one short round (the title is up over its range).
PATH_FRAMES = 5600
SHORT_FRAMES = 1000


def parse(path):
    """The frames [(number, ms, cause, cause_ms, state)] and the switches [(frame, from, to)]."""
    frames, switches = [], []
    state = -1
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# UTGame state "):
                old, new = (int(v) for v in line.split()[-2:])
                # Frame 1 (the boot) has no line: the next frame is 2 at the start.
                switches.append((frames[-1][0] + 1 if frames else 2, old, new))
                state = new
                continue
            parts = line.split("\t")
            if len(parts) != 4:
                continue
            frames.append((int(parts[0]), float(parts[1]), parts[2], float(parts[3]), state))
    return frames, switches


def loads_of(frames, switches):
    """Each load's name with the frames it spans: from its opening switch to the frame its closing switch falls in."""
    found = []
    for name, opens, closes in LOADS:
        start = None
        for at, old, new in switches:
            if start is None and new in opens and not (name == "title's range" and old == STATE_TITLE_END_TO_CREDITS):
                start = at
            elif start is not None and new in closes:
                found.append((name, [fr for fr in frames if start <= fr[0] <= at]))
                start = None
    return found


def describe(frame):
    number, ms, cause, cause_ms, state = frame
    return f"{ms:7.1f} ms at frame {number:5d} (mode {state:2d}), cause {cause} {cause_ms:.1f} ms"


def one_round(program, timeline, frames_budget, window):
    folder = tempfile.mkdtemp(prefix="frame_stalls.")
    try:
        times = os.path.join(folder, "frames.tsv")
        nand = os.path.join(folder, "nand")
        os.mkdir(nand)
        env = dict(os.environ, BRASH_FRAME_TIMES=times)
        args = [program, "--window" if window else "--headless", "--disc", os.path.join(ROOT, "disc"), "--nand", nand, "--frames",
                str(frames_budget), "--input-timeline", timeline]
        done = stopping.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{program} ended with status {done.returncode}:\n{done.stderr}")
        return parse(times)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", nargs="?", default=os.path.join(ROOT, "build", "brashwing"))
    ap.add_argument("--rounds", type=int, default=int(os.environ.get("BRASH_BENCH_ROUNDS", "3")))
    ap.add_argument("--timeline", default=os.path.join(ROOT, "bench", "real_time_path.timeline"))
    ap.add_argument("--top", type=int, default=5, help="the longest frames of the last round to list")
    ap.add_argument("--window", action="store_true")
    args = ap.parse_args()
    short = os.environ.get("BRASH_BENCH_ROUNDS") == "1"
    budget = SHORT_FRAMES if short else PATH_FRAMES
    load = os.getloadavg()
    longest = {}
    last = None
    for r in range(args.rounds):
        frames, switches = one_round(args.program, os.path.abspath(args.timeline), budget, args.window)
        if not frames:
            sys.exit("no frame times were written (a program without core/FrameStalls?)")
        rows = [("whole path", frames)] + loads_of(frames, switches)
        print(f"round {r + 1}: {len(frames)} frames" + (" in a window" if args.window else ""))
        for name, span in rows:
            if not span:
                continue
            worst = max(span, key=lambda fr: fr[1])
            longest.setdefault(name, []).append(worst[1])
            print(f"  {name:14} longest {describe(worst)}")
        missing = [name for name, _, _ in LOADS if name not in dict(rows)]
        if missing and not short:
            print(f"  not reached: {', '.join(missing)} (the timeline ran ahead of the game?)")
        last = frames
    end = os.getloadavg()
    print(f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the start, {end[0]:.2f} {end[1]:.2f} "
          f"{end[2]:.2f} at the end, on {len(os.sched_getaffinity(0))} of the machine's {os.cpu_count()} cores; "
          f"{args.rounds} rounds")
    print(f"{'longest frame, ms':22} {'median':>8} {'max':>8}")
    for name, values in longest.items():
        print(f"{name:22} {statistics.median(values):8.1f} {max(values):8.1f}")
    print(f"the last round's {args.top} longest frames:")
    for fr in sorted(last, key=lambda fr: -fr[1])[: args.top]:
        print(f"  {describe(fr)}")


if __name__ == "__main__":
    stopping.main("frame_stalls.py", main)
