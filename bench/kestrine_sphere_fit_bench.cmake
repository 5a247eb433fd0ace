kc_add_benchmark(kestrine_sphere_fit_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kestrine_sphere_fit_bench.cc
  LIBS kestrine_magcal)
