# Encodes one text-format fixture into its binary form with protoc.
# -DPROTOC -DINCLUDE -DMESSAGE -DPROTOS (list) -DINPUT -DOUTPUT
set(relative_protos)
foreach(proto ${PROTOS})
  file(RELATIVE_PATH rel ${INCLUDE} ${proto})
  list(APPEND relative_protos ${rel})
endforeach()
execute_process(
  COMMAND ${PROTOC} -I${INCLUDE} --encode=${MESSAGE} ${relative_protos}
  WORKING_DIRECTORY ${INCLUDE}
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "protoc could not encode ${INPUT} as ${MESSAGE}")
endif()
