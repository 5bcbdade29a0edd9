#!/usr/bin/env bash
# bench/script_vs_lua.sh [seconds]: the script language against Debian's Lua 5.4
# on the same algorithms (script_bench.ds and script_bench.lua), on this machine
# in one run. Builds the benchmarks, times each side for about [seconds] per
# benchmark (default 1) and prints, per benchmark, both times per call and the
# ratio script/Lua (below 1: the script language is faster).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-1}
lua=/usr/bin/lua5.4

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

"$root/scripts/build" >/dev/null
bench="$root/build/bench/bench_script"
script_out=$(mktemp)
lua_out=$(mktemp)
trap 'rm -f "$script_out" "$lua_out"' EXIT

"$bench" --benchmark_format=csv --benchmark_min_time="${seconds}" 2>/dev/null |
  awk -F, '/^"BM_Script\// { gsub(/"/, "", $1); sub(/^BM_Script\//, "", $1); print $1, $4 }' >"$script_out"
"$lua" "$here/script_bench.lua" "$seconds" >"$lua_out"

echo "script language (bench_script) against $("$lua" -v 2>&1 | awk '{print $1, $2}') on $(nproc) cores; CPU time per call"
awk 'NR == FNR { lua[$1] = $2; next }
     BEGIN { printf "%-10s %14s %14s %12s\n", "benchmark", "script (us)", "lua 5.4 (us)", "script/lua" }
     { l = lua[$1]; printf "%-10s %14.2f %14.2f %12.2f\n", $1, $2 / 1000, l / 1000, (l > 0 ? $2 / l : 0) }' \
  "$lua_out" "$script_out"
