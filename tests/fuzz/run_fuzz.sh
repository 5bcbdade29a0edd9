#!/usr/bin/env -S bash -p
# run_fuzz.sh TARGET CORPUS RUNS: replays every seed, then fuzzes RUNS fresh
# inputs from a scratch copy of the corpus so the checked-in seeds never change.
set -euo pipefail
# The caller's shell reaches no further than here: run again as bash -p, the
# script reads no BASH_ENV, imports no function and no exported SHELLOPTS,
# BASHOPTS (set -e, set -u, ...), CDPATH or GLOBIGNORE; posix mode (which
# POSIXLY_CORRECT starts) and what else changes how commands run are undone.
# Started as a program, it is bash -p from the first line (a BASH_ENV that
# changed folder would leave a relative path to it unread); started by bash
# itself, it starts again so.
case $- in *p*) ;; *) builtin exec "$BASH" -p -- "$0" "$@" ;; esac
set +o posix
unset POSIXLY_CORRECT BASH_COMPAT EXECIGNORE GLOBIGNORE CDPATH
# --help (-h) says what it does (the lines above) and does nothing else.
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
fi
target=$1 corpus=$2 runs=$3
seeds=()
if [ -d "$corpus" ]; then
  while IFS= read -r -d '' f; do seeds+=("$f"); done < <(find "$corpus" -type f -print0 | sort -z)
fi
if [ ${#seeds[@]} -gt 0 ]; then
  "$target" "${seeds[@]}"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ${#seeds[@]} -gt 0 ]; then cp "${seeds[@]}" "$work"/; fi
"$target" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 "$work" 2>"$work.log" || {
  tail -n 60 "$work.log"; rm -f "$work.log"; exit 1; }
rm -f "$work.log"
