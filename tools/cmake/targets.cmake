# Shared helpers for declaring the project's targets, so that every library,
# test, JNI library, fuzzer and benchmark is built the same way.

set(KC_JNI_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/jni_exports.map)
set(KC_LIB_OUTPUT_DIR ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KC_LIB_OUTPUT_DIR})

# kc_add_test(NAME [NO_TSAN] SOURCES a_test.cc ... LIBS lib ...)
# One gtest executable, registered with ctest under its own name. NO_TSAN marks
# a long single-threaded workload (a model read over a held-out set): the
# ThreadSanitizer build leaves it out, as a race needs a second thread and the
# run would take most of that build's time.
function(kc_add_test name)
  cmake_parse_arguments(ARG "NO_TSAN" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(KC_TSAN AND ARG_NO_TSAN)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set(env "VELMORA_TEST_TMPDIR=${CMAKE_BINARY_DIR}/testtmp")
  if(ARG_ENV)
    list(APPEND env ${ARG_ENV})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# kc_add_thread_test(NAME SOURCES a_test.cc ... LIBS lib ...)
# A gtest executable built with ThreadSanitizer, whatever the build's own
# sanitizers (it replaces them for this target, as the two cannot be mixed),
# and registered with ctest; any race it sees fails the test. Its code and
# libraries must be header-only or system libraries, since the project's
# static pieces carry the build's own instrumentation. Skipped where the
# toolchain has no ThreadSanitizer (the 32-bit ARM target) and in the fuzz
# build.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
check_cxx_source_compiles("int main() { return 0; }" KC_HAVE_TSAN)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
function(kc_add_thread_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KC_HAVE_TSAN OR KC_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set(options -Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-fast-math
              -fsanitize=thread -fno-omit-frame-pointer -g)
  if(KC_WERROR)
    list(APPEND options -Werror)
  endif()
  set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "${options}"
                                           LINK_OPTIONS -fsanitize=thread)
  # Sources include from their library's root, the calling folder.
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endfunction()

# kc_add_jni_library(NAME SOURCES ... LIBS ...)
# A JNI shared library (lib${NAME}.so in the build's lib folder) that exports
# only its JNI entry points; a test checks that from the dynamic symbol table.
function(kc_add_jni_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} SYSTEM PRIVATE ${JNI_INCLUDE_DIRS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${KC_JNI_EXPORTS_MAP} -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KC_LIB_OUTPUT_DIR})
  set_property(GLOBAL APPEND PROPERTY KC_JNI_LIBRARIES ${name})
  add_test(NAME ${name}.exports
           COMMAND ${CMAKE_COMMAND} -E env NM=${CMAKE_NM}
                   ${CMAKE_SOURCE_DIR}/tools/check-jni-exports $<TARGET_FILE:${name}>)
endfunction()

# kc_add_fuzzer(NAME SOURCES ... LIBS ... [REPLAY_MUTATIONS N]): a libFuzzer
# target, built only in the fuzz configuration (make fuzz builds the
# `fuzzers` target alone: clang keeps its sanitizer runtimes in executables,
# so the instrumented shared libraries of that configuration could not link).
# Its seed corpus is NAME_corpus/ beside its first source. With
# REPLAY_MUTATIONS, the other builds register NAME_replay with ctest: the
# same entry point over every corpus file and N seeded mutations of each.
if(KC_FUZZ)
  add_custom_target(fuzzers)
endif()
# The fuzzers' shared helpers (fuzz_bytes.h) and the replay tests' main.
get_filename_component(KC_FUZZ_HELPERS_DIR ${CMAKE_CURRENT_LIST_DIR}/../fuzz ABSOLUTE)
set(KC_FUZZ_REPLAY_MAIN ${KC_FUZZ_HELPERS_DIR}/fuzz_replay_main.cc)
function(kc_add_fuzzer name)
  cmake_parse_arguments(ARG "" "REPLAY_MUTATIONS" "SOURCES;LIBS" ${ARGN})
  if(NOT KC_FUZZ)
    if(DEFINED ARG_REPLAY_MUTATIONS)
      list(GET ARG_SOURCES 0 first)
      get_filename_component(first_dir ${first} DIRECTORY)
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${first_dir}/${name}_corpus)
      if(NOT IS_DIRECTORY ${corpus})
        message(FATAL_ERROR "${name}: no seed corpus at ${corpus}")
      endif()
      add_executable(${name}_replay ${ARG_SOURCES} ${KC_FUZZ_REPLAY_MAIN})
      target_include_directories(${name}_replay PRIVATE ${KC_FUZZ_HELPERS_DIR})
      target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS})
      add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus} ${ARG_REPLAY_MUTATIONS})
    endif()
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${KC_FUZZ_HELPERS_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
  add_dependencies(fuzzers ${name})
endfunction()

# kc_add_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark program in bench/.
function(kc_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KC_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
endfunction()
