kc_add_benchmark(cardlens_detection_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_detection_bench.cc
  LIBS cardlens_detection_testing cardlens_jni_glue)
if(TARGET cardlens_detection_bench)
  target_compile_definitions(cardlens_detection_bench PRIVATE
    CARDLENS_FRAME_TESTDATA="${CMAKE_SOURCE_DIR}/cardlens/ocr/card_detector/testdata")
endif()

# Not a Google Benchmark: the detectors' accuracy and time on rendered camera
# frames (make detect-eval renders them and runs it).
kc_add_bench_tool(cardlens_detect_eval
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cardlens_detect_eval.cc
  LIBS cardlens_detection_testing
  DEFINES CARDLENS_FRAME_TESTDATA="${CMAKE_SOURCE_DIR}/cardlens/ocr/card_detector/testdata")
