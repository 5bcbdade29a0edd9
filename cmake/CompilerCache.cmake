# The compiler cache (ccache) goes before every compile where it is installed
# and can write its cache. One that cannot (a home the user cannot write, a
# CCACHE_DIR closed to it) would fail every compile: the build goes on
# without it, said once, as the build is configured.
#
# Whether it can write is read again at each configure and may differ from the
# last (another HOME or CCACHE_DIR), while the build tools build again every
# object whose compile command changed: the commands name the build folder's
# own launcher whatever was found, and only what the launcher runs changes.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(brash_ccache_probe ${PROJECT_BINARY_DIR}/CMakeFiles/ccache-probe)
  file(MAKE_DIRECTORY ${brash_ccache_probe})
  file(WRITE ${brash_ccache_probe}/probe.c "int brash_ccache_probe;\n")
  # Stored again whatever the cache holds, so that the probe writes as a
  # compile the cache has not seen does.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CCACHE_RECACHE=1 ${CCACHE_PROGRAM} ${CMAKE_C_COMPILER} -c probe.c
                          -o probe.o
                  WORKING_DIRECTORY ${brash_ccache_probe}
                  RESULT_VARIABLE brash_ccache_status
                  OUTPUT_VARIABLE brash_ccache_said
                  ERROR_VARIABLE brash_ccache_said)
  set(brash_ccache_runs "")
  if(brash_ccache_status EQUAL 0)
    string(REPLACE "'" "'\\''" brash_ccache_runs "${CCACHE_PROGRAM}")
    set(brash_ccache_runs "'${brash_ccache_runs}' ")
  else()
    string(STRIP "${brash_ccache_said}" brash_ccache_said)
    message(NOTICE "the compiler cache ${CCACHE_PROGRAM} cannot write its cache; the build goes on without it: "
                   "${brash_ccache_said}")
  endif()
  set(brash_launcher ${PROJECT_BINARY_DIR}/CMakeFiles/compiler-launcher)
  file(WRITE ${brash_launcher} "#!/bin/sh\nexec ${brash_ccache_runs}\"$@\"\n")
  file(CHMOD ${brash_launcher} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(CMAKE_C_COMPILER_LAUNCHER ${brash_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${brash_launcher})
endif()
