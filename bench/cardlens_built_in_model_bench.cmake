find_package(ZLIB REQUIRED)
kc_add_benchmark(cardlens_built_in_model_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_built_in_model_bench.cc
  LIBS cardlens_recognition ZLIB::ZLIB)
if(TARGET cardlens_built_in_model_bench)
  target_compile_definitions(cardlens_built_in_model_bench PRIVATE
    CARDLENS_MODEL_TESTDATA="${CMAKE_SOURCE_DIR}/cardlens/models/testdata")
endif()
