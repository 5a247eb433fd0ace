# The fuzz build's own nanopb decoder and protobuf-lite runtime, compiled from
# Debian's source packages (tools/fetch-debian-sources, at the installed
# versions) with the build's coverage and sanitizer flags, so a fuzzer sees
# the parsers' inner code. Every other build links the installed libraries.
# Sets KC_NANOPB_LIBRARY and KC_PROTOBUF_LITE_LIBRARY for the libraries that
# decode with them.
if(NOT KC_FUZZ)
  set(KC_NANOPB_LIBRARY nanopb::protobuf-nanopb-static)
  set(KC_PROTOBUF_LITE_LIBRARY protobuf::libprotobuf-lite)
  return()
endif()
if(NOT KC_FUZZ_DEBIAN_SOURCES)
  message(FATAL_ERROR "KC_FUZZ_DEBIAN_SOURCES: the folder tools/fetch-debian-sources filled "
                      "(make fuzz passes it)")
endif()

set(kc_nanopb_src ${KC_FUZZ_DEBIAN_SOURCES}/nanopb)
add_library(kc_instrumented_nanopb STATIC
  ${kc_nanopb_src}/pb_common.c ${kc_nanopb_src}/pb_decode.c ${kc_nanopb_src}/pb_encode.c)
target_include_directories(kc_instrumented_nanopb SYSTEM BEFORE PUBLIC ${kc_nanopb_src})
# As Debian builds it.
target_compile_definitions(kc_instrumented_nanopb PRIVATE PB_ENABLE_MALLOC)
target_compile_options(kc_instrumented_nanopb PRIVATE -w)
set(KC_NANOPB_LIBRARY kc_instrumented_nanopb)

set(kc_protobuf_src ${KC_FUZZ_DEBIAN_SOURCES}/protobuf)
# The runtime's own list of lite sources (the file also declares its targets,
# so only the list is taken from it).
file(READ ${kc_protobuf_src}/cmake/libprotobuf-lite.cmake kc_lite_cmake)
string(REGEX MATCH "set\\(libprotobuf_lite_files([^)]*)\\)" kc_lite_set "${kc_lite_cmake}")
if(NOT kc_lite_set)
  message(FATAL_ERROR "no protobuf-lite source list in ${kc_protobuf_src}")
endif()
string(REPLACE "\${protobuf_SOURCE_DIR}" "${kc_protobuf_src}" kc_lite_files "${CMAKE_MATCH_1}")
separate_arguments(kc_lite_files UNIX_COMMAND "${kc_lite_files}")
add_library(kc_instrumented_protobuf_lite STATIC ${kc_lite_files})
target_include_directories(kc_instrumented_protobuf_lite SYSTEM BEFORE PUBLIC
                           ${kc_protobuf_src}/src)
target_compile_definitions(kc_instrumented_protobuf_lite PRIVATE HAVE_PTHREAD)
target_compile_options(kc_instrumented_protobuf_lite PRIVATE -w)
target_link_libraries(kc_instrumented_protobuf_lite PUBLIC Threads::Threads)
set(KC_PROTOBUF_LITE_LIBRARY kc_instrumented_protobuf_lite)
