kc_add_benchmark(cardlens_holder_name_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_holder_name_bench.cc
  LIBS cardlens_holder_name_testing)
