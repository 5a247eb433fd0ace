kc_add_benchmark(kestrine_filter_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kestrine_filter_bench.cc
                 LIBS kestrine_filter)
