#!/usr/bin/env -S bash -p
# bench/one_round.sh [BUILD_DIR]: runs every benchmark of a build (build/ by
# default) one short round: the side-by-side ones one round each
# (BRASH_BENCH_ROUNDS=1), the timed loops for a hundredth of a second, and the
# game's frame stalls (bench/frame_stalls.py) up to its first load. It shows
# that each still runs, not how fast; a benchmark that crashes, exits non-zero
# or reports an error fails it, with that benchmark's output.
case ${BASH_VERSION:-} in "") exec bash -p -- "$0" "$@" ;; esac
set -euo pipefail
# The caller's shell reaches no further than here: run again as bash -p, the
# script reads no BASH_ENV, imports no function and no exported SHELLOPTS,
# BASHOPTS (set -e, set -u, ...), CDPATH or GLOBIGNORE; posix mode (which
# POSIXLY_CORRECT starts) and what else changes how commands run are undone.
# Started as a program, it is bash -p from the first line (a BASH_ENV that
# changed folder would leave a relative path to it unread); started by bash
# itself, it starts again so. Started by sh, another shell (dash, whose set
# has no pipefail), it starts so before its first set, the line above it.
case $- in *p*) ;; *) builtin exec "$BASH" -p -- "$0" "$@" ;; esac
set +o posix
unset POSIXLY_CORRECT BASH_COMPAT EXECIGNORE GLOBIGNORE CDPATH
# --help (-h) says what it does (the lines above) and does nothing else.
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
fi
root=$(dirname "$(dirname "$(readlink -f "$0")")")
. "$root/scripts/lib/stopping.bash"
stopping_trap one_round.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir="${1:-$root/build}/bench"
status=0
found=0
for b in "$dir"/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  start=$(date +%s%N)
  if BRASH_BENCH_ROUNDS=1 stopping_out="$work/out" stopping_errors="$work/out" stopping_run "$b" --benchmark_min_time=0.01 &&
    ! grep -q "ERROR OCCURRED" "$work/out"; then
    echo "$name: one round in $((($(date +%s%N) - start) / 1000000)) ms"
  else
    echo "$name failed:"
    cat "$work/out"
    status=1
  fi
done
# The frame stalls of the game played in real time: one short round, up to the
# title over its range.
program="${1:-$root/build}/brashwing"
if [ -x "$program" ]; then
  start=$(date +%s%N)
  if BRASH_BENCH_ROUNDS=1 stopping_out="$work/out" stopping_errors="$work/out" stopping_run "$root/bench/frame_stalls.py" "$program"; then
    echo "frame_stalls.py: one round in $((($(date +%s%N) - start) / 1000000)) ms"
  else
    echo "frame_stalls.py failed:"
    cat "$work/out"
    status=1
  fi
fi
if [ $found = 0 ]; then
  echo "no benchmarks in $dir"
  exit 1
fi
exit $status
