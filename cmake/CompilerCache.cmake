# The compiler cache (ccache) goes before every compile where it is installed
# and can write its cache. One that cannot (a home the user cannot write, a
# CCACHE_DIR closed to it) would fail every compile: the build goes on
# without it, said once, as the build is configured.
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
  if(brash_ccache_status EQUAL 0)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  else()
    string(STRIP "${brash_ccache_said}" brash_ccache_said)
    message(NOTICE "the compiler cache ${CCACHE_PROGRAM} cannot write its cache; the build goes on without it: "
                   "${brash_ccache_said}")
  endif()
endif()
