#!/usr/bin/env -S bash -p
# run_fuzz.sh TARGET CORPUS RUNS: replays every seed, then fuzzes RUNS fresh
# inputs past them from a scratch copy of the corpus so the checked-in seeds
# never change. The fresh inputs are drawn from BRASH_SEED (1 when unset), the
# seed a CI run prints: each run tries others, and BRASH_SEED=N replays one.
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
root=$(readlink -f -- "$0")
. "${root%/*/*/*}/scripts/lib/stopping.bash"
stopping_trap run_fuzz.sh
target=$1 corpus=$2 runs=$3
seeds=()
if [ -d "$corpus" ]; then
  while IFS= read -r -d '' f; do seeds+=("$f"); done < <(find "$corpus" -type f -print0 | sort -z)
fi
if [ ${#seeds[@]} -gt 0 ]; then
  stopping_run "$target" "${seeds[@]}"
fi
work=$(mktemp -d)
trap 'rm -rf "$work" "$work.log"' EXIT
if [ ${#seeds[@]} -gt 0 ]; then cp "${seeds[@]}" "$work"/; fi
seed=${BRASH_SEED:-1}
# libFuzzer takes 0 for a seed of its own choosing, which no run could replay.
if ! [[ $seed =~ ^[1-9][0-9]{0,8}$ ]]; then
  echo "run_fuzz.sh: BRASH_SEED=$seed is no number from 1 to 999999999" >&2
  exit 2
fi
# libFuzzer counts the seeds it reads (and an empty input) among its runs.
total=$((runs + ${#seeds[@]} + 1))
stopping_errors="$work.log" stopping_run "$target" -runs="$total" -seed="$seed" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=0 "$work" || {
  # The report whole, from its first line (a deep stack would push a fixed
  # tail past it), to the failing input's bytes that libFuzzer prints last.
  from=$(grep -a -n -m1 -E '^==[0-9]+==|ERROR: |runtime error: ' "$work.log" | cut -d: -f1 || true)
  if [ -n "$from" ]; then tail -n "+$from" "$work.log" | head -n 1000; else tail -n 60 "$work.log"; fi
  echo "run_fuzz.sh: $(basename "$target") failed on a fresh input drawn from seed $seed (BRASH_SEED=$seed replays it);" \
    "the input's bytes are above"
  rm -f "$work.log"
  exit 1
}
rm -f "$work.log"
