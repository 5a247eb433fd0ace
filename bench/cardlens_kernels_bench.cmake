kc_add_benchmark(cardlens_kernels_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_kernels_bench.cc
  LIBS cardlens_recognition)
