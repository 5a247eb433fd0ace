kc_add_benchmark(tonecast_decoder_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tonecast_decoder_bench.cc
  LIBS tonecast_decoder tonecast_decoder_testing)

# Not a benchmark: prints the decoder's success rate against noise. Kept out of
# the benchmark folder so `make bench` does not run it.
add_executable(tonecast_decoder_robustness
  ${CMAKE_CURRENT_SOURCE_DIR}/tonecast_decoder_robustness.cc)
target_link_libraries(tonecast_decoder_robustness PRIVATE tonecast_decoder tonecast_decoder_testing)
set_target_properties(tonecast_decoder_robustness PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-tools)
