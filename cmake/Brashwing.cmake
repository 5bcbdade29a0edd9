# Shared build helpers. Sources are globbed per folder so that a new module is a
# new file, never an edit of a shared list.
find_package(Threads REQUIRED)

set(BRASH_GAME_FOLDERS platform script data entity sound render anim components overlay ai game boot)

# brash_library(NAME FOLDERS DEPS... [EXCLUDE files...])
function(brash_library name folders)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(sources "")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${ex})
  endforeach()
  # Generated sources (scanners, parsers) register themselves here.
  if(DEFINED BRASH_GENERATED_${name})
    list(APPEND sources ${BRASH_GENERATED_${name}})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(ARG_UNPARSED_ARGUMENTS)
    target_link_libraries(${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# brash_test(FOLDER): one GoogleTest program for the tests of a source folder.
function(brash_test folder)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT found)
    return()
  endif()
  add_executable(test_${folder} ${found})
  target_compile_options(test_${folder} PRIVATE ${BRASH_TEST_COMPILE_OPTIONS})
  add_dependencies(checks test_${folder})
  target_link_libraries(test_${folder} PRIVATE fixtures game host core sdk GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${folder} COMMAND test_${folder} --gtest_brief=1)
  set_tests_properties(${folder} PROPERTIES
    ENVIRONMENT "BRASH_SOURCE_DIR=${PROJECT_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    TIMEOUT 900)
endfunction()
