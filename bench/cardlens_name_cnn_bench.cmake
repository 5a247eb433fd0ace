kc_add_benchmark(cardlens_name_cnn_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_name_cnn_bench.cc
  LIBS cardlens_names)
