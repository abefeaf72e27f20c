# Shared build settings and helpers for every target of the project.

# Rebuilds of several work trees share one compiler cache when ccache is there.
find_program(HARNWICK_CCACHE ccache)
if(HARNWICK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${HARNWICK_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HARNWICK_CCACHE})
endif()

set(HARNWICK_WARNINGS -Wall -Wextra)
if(HARNWICK_WERROR)
  list(APPEND HARNWICK_WARNINGS -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports overlaps inside libstdc++'s own string concatenation
    # (char_traits.h, "literal" + std::string) that cannot happen; the warning stays on, but it
    # does not fail the build there.
    list(APPEND HARNWICK_WARNINGS -Wno-error=restrict)
  endif()
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Qt's and GoogleTest's headers trip a few clang-only warnings that are not ours.
  list(APPEND HARNWICK_WARNINGS -Wno-unused-command-line-argument)
endif()

if(HARNWICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set(HARNWICK_LIBFUZZER OFF)
if(HARNWICK_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(HARNWICK_LIBFUZZER ON)
endif()

# harnwick_target_defaults(<target>): our warnings and include root on one of our targets.
function(harnwick_target_defaults target)
  target_compile_options(${target} PRIVATE ${HARNWICK_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    # A library's calls of its own functions and its vtables' entries for them bind inside it
    # when it is linked, so that each start of a program relocates only what crosses libraries.
    # Functions only: data (the dBase engine's state, every static) stays one copy that the
    # programs and the vision library share.
    target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions)
  endif()
endfunction()

# harnwick_add_test(<name> SOURCES ... LIBS ... [QT]): a GoogleTest program registered with CTest.
# QT runs it under the offscreen platform.
function(harnwick_add_test name)
  if(NOT HARNWICK_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  harnwick_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(env "HARNWICK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()

# harnwick_split_test(<name> <timeout> <part> <filter> [<part> <filter> ...]): a whole-program
# test registered by harnwick_add_test runs as one CTest entry per part, <name>_<part> with its
# GoogleTest filter, so that the parts run side by side; the program's own entry stays, disabled.
function(harnwick_split_test name timeout)
  if(NOT TARGET ${name})
    return()
  endif()
  set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  set(parts ${ARGN})
  list(LENGTH parts count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET parts ${i} part)
    list(GET parts ${j} filter)
    add_test(NAME ${name}_${part} COMMAND ${name} --gtest_filter=${filter})
    set_tests_properties(${name}_${part} PROPERTIES
                         ENVIRONMENT "HARNWICK_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
                         TIMEOUT ${timeout})
  endforeach()
endfunction()

# harnwick_add_fuzz(<name> SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer target that
# defines LLVMFuzzerTestOneInput. Under clang it is a real fuzzer run for a bounded time by
# CTest; under another compiler a small driver replays the corpus instead.
function(harnwick_add_fuzz name)
  if(NOT HARNWICK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(HARNWICK_LIBFUZZER)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  harnwick_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(HARNWICK_TESTS)
    set(corpus_args)
    if(F_CORPUS)
      set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
      file(MAKE_DIRECTORY ${work})
      # libFuzzer writes new inputs into the first folder: keep the seeds read-only.
      set(corpus_args ${work} ${F_CORPUS})
    endif()
    if(HARNWICK_LIBFUZZER)
      add_test(NAME ${name} COMMAND ${name} -max_total_time=${HARNWICK_FUZZ_SECONDS}
               -rss_limit_mb=4096 -print_final_stats=0 ${corpus_args})
    else()
      add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

# harnwick_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program, built, never run by CTest.
function(harnwick_add_bench name)
  if(NOT HARNWICK_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  harnwick_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
