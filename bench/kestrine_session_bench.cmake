kc_add_benchmark(kestrine_session_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kestrine_session_bench.cc
                 LIBS kestrine_session)
