kc_add_benchmark(mossgate_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mossgate_bench.cc
          ${CMAKE_SOURCE_DIR}/mossgate/placesense/jni/com_trelka_velmora_pvx_placesense_homework.cc
  LIBS mossgate_fake_jni_env mossgate_jni_util mossgate_detector kc_runtime
       mossgate_coding_at_load velmora)
