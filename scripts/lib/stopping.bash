# Sourced by the tree's bash scripts once they know their checkout: a signal
# to the script (Ctrl-C, a closed terminal, a kill of its own process alone or
# of its group) ends what the script started and then the script, at once,
# saying so, by that signal, as its caller expects of a command it
# interrupted (a shell's status 130 for SIGINT, 143 for SIGTERM, 129 for
# SIGHUP).
#
# bash runs a trap only once the command in the foreground has ended: a
# command that may run long goes through stopping_run, which starts it in the
# background and waits for it, so that the trap runs as the signal comes.
# Nothing here starts a program until a signal comes.

stopping_name=
stopping_more=
# The signal that stopped the script, once one has: the script's EXIT trap
# (its clean-up) runs on the way out by a signal too, and may tell so.
stopping_signal=

# stopping_trap NAME [MORE]: from here a signal ends the script with the line
# "NAME: stopped by SIGxxx" and MORE.
stopping_trap() {
  stopping_name=$1 stopping_more=${2:-}
  local sig
  for sig in INT TERM HUP; do trap "stopping_stop $sig" "$sig"; done
}

# stopping_run COMMAND...: runs COMMAND as if in the foreground, its status
# the command's. bash gives a command it starts in the background SIGINT
# ignored and an empty standard input: the command gets the script's, and
# SIGINT at its default, so that Ctrl-C reaches it as it reaches the script.
# Where stopping_out names a file, the command's output goes there, where
# stopping_errors does, its errors: a redirection of this function's call
# would take the trap's line too.
stopping_run() {
  if { : <&0; } 2>/dev/null; then
    stopping_start "$@" <&0 &
  else
    stopping_start "$@" &
  fi
  local child=$! status=0
  wait "$child" || status=$?
  return "$status"
}
stopping_start() {
  trap - INT QUIT
  [ -z "${stopping_out:-}" ] || exec >"$stopping_out"
  if [ -n "${stopping_errors:-}" ]; then
    if [ "$stopping_errors" = "${stopping_out:-}" ]; then exec 2>&1; else exec 2>"$stopping_errors"; fi
  fi
  exec "$@"
}

# The processes below the script, its children and theirs (in REPLY).
stopping_below() {
  local stat line pid rest
  local -A children=()
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    pid=${stat#/proc/}
    pid=${pid%/stat}
    # The name in brackets may hold anything: the state and the parent come
    # after its last bracket.
    rest=${line##*) }
    rest=${rest#* }
    children[${rest%% *}]+=" $pid"
  done
  local -a queue=($$)
  REPLY=
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    for rest in ${children[$pid]:-}; do
      REPLY+=" $rest"
      queue+=("$rest")
    done
  done
}

# Whether the process runs still (not ended, nor ended and not yet waited for).
stopping_live() {
  local line
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  line=${line##*) }
  [ "${line%% *}" != Z ]
}

# stopping_end SIGNAL: hands the signal to every process the script started,
# and to theirs, as a signal to the group would, and waits for them to end;
# what still runs two seconds later (a program that takes no such signal) is
# killed.
stopping_end() {
  local pid left until=$((${EPOCHREALTIME//[!0-9]/} + 2000000))
  local -A sent=()
  while :; do
    stopping_below
    for pid in $REPLY; do
      [ -z "${sent[$pid]+set}" ] || continue
      sent[$pid]=1
      kill -s "$1" "$pid" 2>/dev/null || true
    done
    left=
    for pid in "${!sent[@]}"; do
      if stopping_live "$pid"; then left+=" $pid"; fi
    done
    [ -n "$left" ] || return 0
    if [ "${EPOCHREALTIME//[!0-9]/}" -ge "$until" ]; then
      kill -s KILL $left 2>/dev/null || true
      return 0
    fi
    sleep 0.05 2>/dev/null || true
  done
}

# The trap: what the script started ends, then the script's clean-up, its
# EXIT trap, as the signal's status, then the line (let be where the output's
# reader has gone), then the script by the signal.
stopping_stop() {
  trap '' INT TERM HUP PIPE
  stopping_signal=SIG$1
  stopping_end "$1"
  local status=$((128 + $(kill -l "$1"))) atExit
  atExit=$(trap -p EXIT)
  trap - EXIT "$1"
  if [ -n "$atExit" ]; then
    eval "set -- ${atExit#trap -- } $1"
    stopping_return "$status" || eval "$1" || true
    shift 2
  fi
  echo "$stopping_name: stopped by $stopping_signal$stopping_more" >&2 2>/dev/null || true
  kill -s "$1" $$
  exit "$status"
}
stopping_return() { return "$1"; }
