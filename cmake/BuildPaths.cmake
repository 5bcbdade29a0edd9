# The checkout and the build folder, which the game program's defaults, the
# tests and the benchmarks find their files by, written into a header
# (BuildPaths.h, of the target build_paths) rather than compile definitions:
# CMake drops a definition that holds a '#'. It is written again only when a
# path changes.
foreach(tree SOURCE BINARY)
  string(REPLACE "\\" "\\\\" text "${PROJECT_${tree}_DIR}")
  string(REPLACE "\"" "\\\"" BRASH_${tree}_TREE_TEXT "${text}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildPaths.h.in ${PROJECT_BINARY_DIR}/generated/BuildPaths.h @ONLY)
add_library(build_paths INTERFACE)
target_include_directories(build_paths INTERFACE ${PROJECT_BINARY_DIR}/generated)
