# cmake -DICONBAKE=... -DMAP=... -DTYPE=... -DPICTURE=... -DOUTPUT=... -P bake_icon.cmake
# Runs iconbake with its output in a file; a failed run leaves no half-written icon behind.
execute_process(
  COMMAND ${ICONBAKE} -type ${TYPE} -map ${MAP} ${PICTURE}
  OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "iconbake failed on ${PICTURE}: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
