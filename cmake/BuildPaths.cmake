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

# brash_glob_path(OUT PATH): PATH as a glob reads it, letter for letter. A
# glob reads '[', ']', '*' and '?' wherever they stand in its pattern, in the
# folders above the files too: under a checkout `br [1] wing` it would find no
# source, and under `w*` another checkout's as well. Each is written as a set
# of itself ("[[]"), which matches that letter alone.
function(brash_glob_path out path)
  string(REGEX REPLACE "([][*?])" "[\\1]" literal "${path}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()
