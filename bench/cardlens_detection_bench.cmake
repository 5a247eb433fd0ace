kc_add_benchmark(cardlens_detection_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_detection_bench.cc
  LIBS cardlens_detection_testing)
