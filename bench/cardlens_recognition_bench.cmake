kc_add_benchmark(cardlens_recognition_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_recognition_bench.cc
  LIBS cardlens_recognition_testing)
