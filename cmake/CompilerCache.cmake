# The compiler cache (ccache) goes before every compile where it is installed
# and can write its cache. One that cannot (a home the user cannot write, a
# CCACHE_DIR closed to it) would fail every compile: the build goes on
# without it, said at a configure and once a build.
#
# The choice is made at each compile, by the build folder's own launcher, as
# the cache's state may change after a configure (ccache installed or
# removed, another HOME or CCACHE_DIR, two builds at once in one folder from
# two environments), while the build tools build again every object whose
# compile command changed: every command names the launcher, whatever the
# cache's state, and no configure changes it.
set(brash_launcher ${PROJECT_BINARY_DIR}/CMakeFiles/compiler-launcher)
set(brash_said ${PROJECT_BINARY_DIR}/CMakeFiles/compiler-cache-said)
string(REPLACE "'" "'\\''" brash_said_quoted "${brash_said}")
# The cache's folder is ccache's answer; it can write there where that
# folder, or the nearest folder above it that stands, is one it may write and
# enter. Run with no command, the launcher answers whether the cache can
# write, saying so where it cannot. A build says it once: the first compile
# of the outermost build tool (ninja, or make) above it.
file(
  WRITE ${brash_launcher}.new
  "#!/bin/sh\nsaid='${brash_said_quoted}'\n"
  [=[usable() {
  ccache=$(command -v ccache) || return 1
  at=$("$ccache" -k cache_dir 2>/dev/null) || return 1
  dir=$at
  while [ -n "$dir" ] && [ ! -e "$dir" ]; do dir=${dir%/*}; done
  [ -d "${dir:-/}" ] && [ -w "${dir:-/}" ] && [ -x "${dir:-/}" ] && return 0
  why="the compiler cache $ccache cannot write its cache ($at); the build goes on without it"
  return 2
}
status=0
usable || status=$?
if [ $# = 0 ]; then
  [ $status != 2 ] || echo "$why" >&2
  exit $status
fi
if [ $status = 0 ]; then
  [ ! -d "$said" ] || rm -rf "$said"
  exec "$ccache" "$@"
fi
if [ $status = 2 ]; then
  build=$PPID process=$PPID
  while [ "$process" -gt 1 ] 2>/dev/null && read -r stat 2>/dev/null <"/proc/$process/stat"; do
    name=${stat#*(}
    case ${name%)*} in ninja | ninja-build | make | gmake) build=$process ;; esac
    stat=${stat##*) }
    stat=${stat#* }
    process=${stat%% *}
  done
  mkdir -p "$said" 2>/dev/null
  if (set -C && : >"$said/$build") 2>/dev/null; then echo "$why" >&2; fi
fi
exec "$@"
]=])
file(CHMOD ${brash_launcher}.new FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
# A compile under way runs the launcher: a new one takes its place whole, and
# only where it differs.
file(READ ${brash_launcher}.new brash_launcher_new)
set(brash_launcher_old "")
if(EXISTS ${brash_launcher})
  file(READ ${brash_launcher} brash_launcher_old)
endif()
if(brash_launcher_new STREQUAL brash_launcher_old)
  file(REMOVE ${brash_launcher}.new)
else()
  file(RENAME ${brash_launcher}.new ${brash_launcher})
endif()
set(CMAKE_C_COMPILER_LAUNCHER ${brash_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${brash_launcher})
# A configure says the cache's state as it stands.
execute_process(COMMAND ${brash_launcher} ERROR_VARIABLE brash_ccache_said)
if(brash_ccache_said)
  string(STRIP "${brash_ccache_said}" brash_ccache_said)
  message(NOTICE "${brash_ccache_said}")
endif()
