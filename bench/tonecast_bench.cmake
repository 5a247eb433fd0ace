kc_add_benchmark(tonecast_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tonecast_bench.cc
  LIBS tonecast_corvalink tonecast_dsp)
