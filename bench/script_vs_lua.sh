#!/usr/bin/env -S bash -p
# bench/script_vs_lua.sh [seconds] [rounds]: the script language against
# Debian's Lua 5.4 on the same algorithms (script_bench.ds and
# script_bench.lua), on this machine in one run. Builds the benchmark
# bench_script (into build/, or BRASH_BUILD_DIR, as scripts/build; its steps
# shown on stderr), then runs each row's two sides one after the other, about
# [seconds] each (default 0.5), for [rounds] rounds (default 5), the side that
# goes first alternating by round, so that a burst of load on the machine lands on both sides alike.
# Prints, per row, each side's median time per call and the minimum and median
# of the per-round ratios script/Lua (below 1: the script language is faster).
# BENCH_ROWS="compile10k compile30k" runs only the rows it names.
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
here=$(dirname "$(readlink -f "$0")")
root=$(cd "$here/.." && pwd)
. "$root/scripts/lib/stopping.bash"
stopping_trap script_vs_lua.sh
seconds=${1:-0.5}
rounds=${2:-5}
lua=/usr/bin/lua5.4
rows=${BENCH_ROWS:-"fib loop fields index concat native for while globals mod fmod random irandom timestamp crc32 vdist
  createtimer print printstats resetstats printallvars iscreated istable isuserdata pausescripttimer compile1k compile10k
  compile20k compile30k"}

if [ ! -x "$lua" ]; then
  echo "script_vs_lua: $lua is missing (Debian package lua5.4)"
  if [ "$(id -u)" -eq 0 ]; then
    echo "script_vs_lua: installing lua5.4"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lua5.4 >/dev/null ||
      { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lua5.4 >/dev/null; }
  else
    echo "script_vs_lua: install it with: sudo apt-get install lua5.4"
    exit 1
  fi
fi

# The build's steps go to stderr: the results alone are the standard output.
echo "script_vs_lua: building bench_script" >&2
"$root/scripts/build" bench_script >&2
bench="${BRASH_BUILD_DIR:-$root/build}/bench/bench_script"
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT

script_side() {
  "$bench" --benchmark_format=csv --benchmark_min_time="${seconds}" --benchmark_filter="^BM_Script/$1\$" 2>/dev/null |
    awk -F, '/^"BM_Script\// { print $4 }'
}
lua_side() { "$lua" "$here/script_bench.lua" "$seconds" "$1" | awk '{ print $2 }'; }

for round in $(seq 1 "$rounds"); do
  for row in $rows; do
    if [ $((round % 2)) -eq 1 ]; then
      s=$(script_side "$row")
      l=$(lua_side "$row")
    else
      l=$(lua_side "$row")
      s=$(script_side "$row")
    fi
    echo "$row $round ${s:-0} ${l:-0}" >>"$runs"
  done
done

# Where the run may go: taskset -c N pins both sides to the same core(s).
cores=$(taskset -pc $$ 2>/dev/null | awk -F': ' '{ print $2 }' || true)
echo "script language (bench_script) against $("$lua" -v 2>&1 | awk '{print $1, $2}') on $(nproc) of the machine's" \
  "$(nproc --all) cores (${cores:-all});" "CPU time per call, $rounds rounds of ${seconds} s a side"
awk -v order="$rows" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { n[$1]++; k = n[$1]; s[$1, k] = $3; l[$1, k] = $4; r[$1, k] = ($4 > 0 ? $3 / $4 : 0) }
  END {
    printf "%-16s %13s %13s %10s %10s\n", "benchmark", "script (us)", "lua 5.4 (us)", "ratio min", "ratio med"
    rows = split(order, name, " ")
    for (i = 1; i <= rows; i++) {
      b = name[i]; m = n[b]
      if (!m) continue
      min = 0
      for (k = 1; k <= m; k++) { ss[k] = s[b, k]; ll[k] = l[b, k]; rr[k] = r[b, k]; if (!min || rr[k] < min) min = rr[k] }
      med = median(rr, m)
      printf "%-16s %13.2f %13.2f %10.2f %10.2f", b, median(ss, m) / 1000, median(ll, m) / 1000, min, med
      if (b ~ /^compile/) {
        lines = substr(b, 8, length(b) - 8) * 1000
        printf "   lines/s: script %.0f, lua %.0f", lines * 1e9 / median(ss, m), lines * 1e9 / median(ll, m)
      }
      printf "\n"
      meds[i] = med
      if (b !~ /^compile/) runMeds[++runRows] = med
    }
    printf "median of the rows'"'"' median ratios: %.2f\n", median(meds, rows)
    # The compile rows have a bound of their own (lines a second within 2
    # times those of luac -p): the running rows are also judged apart.
    if (runRows) printf "median of the running rows'"'"' median ratios (compile rows aside): %.2f\n", median(runMeds, runRows)
  }' "$runs"
