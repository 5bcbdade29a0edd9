# Shared build helpers. Sources are globbed per folder so that a new module is a
# new file, never an edit of a shared list.
find_package(Threads REQUIRED)

# The game's folders, lowest floor first: each floor is one static library
# that links only the floors below it (BRASH_FLOORS, "name:folder,folder"), so
# the linker refuses an upward call as the floors test refuses an upward
# include.
set(BRASH_FLOORS platform:platform script:script data:data entity:entity media:sound,render anim:anim
    objects:components,overlay,ai rooms:city,person,save game:game boot:boot)
set(BRASH_GAME_FOLDERS "")
foreach(floor IN LISTS BRASH_FLOORS)
  string(REGEX REPLACE "^[^:]*:" "" folders "${floor}")
  string(REPLACE "," ";" folders "${folders}")
  list(APPEND BRASH_GAME_FOLDERS ${folders})
endforeach()

# Library sources compile in unity batches too: most of a file's compile time
# is spent parsing the standard headers it shares with its neighbours. A file's
# batch is chosen by a hash of its path, so adding a file changes only the
# batch it joins, and files of one kind (which tend to share helper names) are
# spread over several batches. A library has one batch per
# BRASH_UNITY_BATCH_FILES of its files at least, the count a power of two (so
# a count that grows splits batches and never puts two files together that were
# apart) and at most BRASH_UNITY_BATCHES: a small library in many batches
# would parse the same headers once per file and cost a build step for each.
# A file with options of its own compiles alone. BRASH_UNITY=OFF compiles
# every file on its own.
# A folder joins once its files' file-local names no longer clash with those of
# the files they may share a batch with; every folder has.
option(BRASH_UNITY "Compile the library sources in batches chosen by a hash of their paths" ON)
set(BRASH_UNITY_BATCHES 8 CACHE STRING "Unity batches of a library, at most")
set(BRASH_UNITY_BATCH_FILES 6 CACHE STRING "Library files in a unity batch, at least")
set(BRASH_UNITY_FOLDERS sdk core host platform script data entity sound render anim components overlay ai city person save game boot
    tools tests)

# brash_unity(TARGET SOURCES): groups SOURCES of TARGET, files of the checkout
# in BRASH_UNITY_FOLDERS (a generated file's path depends on the build folder,
# so it compiles alone), into batches. Called in the folder that makes TARGET.
function(brash_unity target sources)
  if(NOT BRASH_UNITY)
    return()
  endif()
  set(batched "")
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(REGEX MATCH "^[^/]*" folder ${rel})
    if(folder IN_LIST BRASH_UNITY_FOLDERS)
      list(APPEND batched ${rel})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(batches 1)
  while(TRUE)
    math(EXPR next "${batches} * 2")
    math(EXPR least "${next} * ${BRASH_UNITY_BATCH_FILES}")
    if(next GREATER BRASH_UNITY_BATCHES OR least GREATER count)
      break()
    endif()
    set(batches ${next})
  endwhile()
  foreach(rel IN LISTS batched)
    string(MD5 hash ${rel})
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR batch "0x${hash} % ${batches}")
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${rel} PROPERTIES UNITY_GROUP ${target}_${batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A class over a type of a file's anonymous namespace is fine in its own
  # file; GCC warns about it once the file is included in a batch.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# brash_library(NAME FOLDERS DEPS... [EXCLUDE files...])
function(brash_library name folders)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(sources "")
  brash_glob_path(tree "${PROJECT_SOURCE_DIR}")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${tree}/${folder}/*.cpp" "${tree}/${folder}/*.c")
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${ex})
  endforeach()
  set(own ${sources})
  # Generated sources (scanners, parsers) register themselves here.
  if(DEFINED BRASH_GENERATED_${name})
    list(APPEND sources ${BRASH_GENERATED_${name}})
  endif()
  add_library(${name} STATIC ${sources})
  brash_unity(${name} "${own}")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(ARG_UNPARSED_ARGUMENTS)
    target_link_libraries(${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# Test programs whose files compile together in batches (a unity build): a
# clean build spends most of its time parsing the same framework headers once
# per test file. A folder joins once its test files' file-local names no longer
# clash with each other's. BRASH_UNITY_TESTS=OFF compiles every test file on its
# own, as a debugger or a compiler error to be read file by file wants.
option(BRASH_UNITY_TESTS "Compile the test files of the folders in BRASH_UNITY_TEST_FOLDERS in batches" ON)
set(BRASH_UNITY_TEST_BATCH 8 CACHE STRING "Test files compiled together in one batch (0: the whole folder)")
set(BRASH_UNITY_TEST_FOLDERS core script data entity platform host sound components overlay ai anim render sdk boot tools city person save game fixtures)

# brash_unity_batches(OUT NAME FILES): one generated source per batch of FILES,
# including them in the order given. The batches are our own rather than
# CMake's, whose link the last batch first and so would change the order the
# tests run in.
function(brash_unity_batches out name files)
  list(LENGTH files count)
  set(size ${BRASH_UNITY_TEST_BATCH})
  if(size LESS_EQUAL 0)
    set(size ${count})
  endif()
  set(batches "")
  set(content "")
  set(index 0)
  foreach(file IN LISTS files)
    string(APPEND content "#include \"${file}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR rest "${index} % ${size}")
    if(rest EQUAL 0 OR index EQUAL count)
      list(LENGTH batches n)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${n}.cpp)
      # Written only when changed, so configuring again rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
      list(APPEND batches ${batch})
      set(content "")
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# What every test program runs with: under the sanitizers, leaks are errors,
# except those of host libraries listed in tests/lsan.supp, and so is a use
# of a function's stack frame after it returned (a read, thread or callback
# left running past its test): the frames of returned functions are kept
# apart instead of being used again, so that such a write is reported
# whenever it happens, not only when it breaks the frame of a function
# running then. It costs the sanitizer tests about a tenth of their time.
set(BRASH_TEST_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

# brash_test(FOLDER [PATTERN]): one GoogleTest program for the tests of a
# source folder (its files that PATTERN matches, *.cpp by default).
# Its ctest entry, FOLDER, runs every test but those of the test suites listed
# in BRASH_OWN_ENTRIES_<FOLDER>: each of those is an entry of its own,
# FOLDER.SUITE, started first, so that long suites run side by side. Each entry
# is stopped by the shared main at BRASH_TEST_TIME_LIMIT, before ctest's
# timeout, so that the test running then is named with what it printed (ctest
# kills the program and stops reading its output at its timeout).
function(brash_test folder)
  set(pattern *.cpp)
  if(ARGC GREATER 1)
    set(pattern ${ARGV1})
  endif()
  brash_glob_path(here "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB found CONFIGURE_DEPENDS "${here}/${folder}/${pattern}")
  if(NOT found)
    return()
  endif()
  if(BRASH_UNITY_TESTS AND folder IN_LIST BRASH_UNITY_TEST_FOLDERS)
    brash_unity_batches(batches test_${folder} "${found}")
    # The test files stay in the target, for editors, but compile only through their batch.
    set_source_files_properties(${found} PROPERTIES HEADER_FILE_ONLY ON)
    add_executable(test_${folder} ${batches} ${found})
    # A test over a fixture in an anonymous namespace is fine in its own file;
    # GCC warns about it once the file is included in a batch.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(test_${folder} PRIVATE -Wno-subobject-linkage)
    endif()
  else()
    add_executable(test_${folder} ${found})
  endif()
  target_compile_options(test_${folder} PRIVATE ${BRASH_TEST_COMPILE_OPTIONS})
  add_dependencies(checks test_${folder})
  target_link_libraries(test_${folder} PRIVATE fixtures game host core sdk test_main GTest::gtest GTest::gmock)
  set(timeout 900)
  math(EXPR limit "${timeout} - 30")
  set(environment ${BRASH_TEST_ENVIRONMENT} BRASH_TEST_TIME_LIMIT=${limit})
  set(others "")
  # Under the sanitizers, where they cost most, the long suites run a third of
  # their tests, drawn by the seed the program says (the shared main reads
  # BRASH_SAMPLE_TESTS; BRASH_WHOLE=1 runs every one): the main build runs
  # them whole.
  set(own_environment ${environment})
  if(BRASH_SANITIZE)
    list(APPEND own_environment BRASH_SAMPLE_TESTS=3)
  endif()
  foreach(suite IN LISTS BRASH_OWN_ENTRIES_${folder})
    add_test(NAME ${folder}.${suite} COMMAND test_${folder} --gtest_brief=1 --gtest_filter=${suite}.*)
    set_tests_properties(${folder}.${suite} PROPERTIES
      ENVIRONMENT "${own_environment}"
      TIMEOUT ${timeout}
      COST 1000)
    list(APPEND others ${suite}.*)
  endforeach()
  set(filter "")
  if(others)
    list(JOIN others ":" others)
    set(filter --gtest_filter=-${others})
  endif()
  add_test(NAME ${folder} COMMAND test_${folder} --gtest_brief=1 ${filter})
  set_tests_properties(${folder} PROPERTIES
    ENVIRONMENT "${environment}"
    TIMEOUT ${timeout})
endfunction()
