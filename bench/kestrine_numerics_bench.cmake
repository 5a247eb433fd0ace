kc_add_benchmark(kestrine_numerics_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kestrine_numerics_bench.cc
                 LIBS kestrine_numerics)
