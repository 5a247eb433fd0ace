kc_add_benchmark(tonecast_query_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tonecast_query_bench.cc
  LIBS tonecast_decoder tonecast_dtmf tonecast_decoder_testing)
