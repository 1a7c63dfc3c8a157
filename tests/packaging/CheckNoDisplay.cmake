# The window started where no display can be reached says so, names quellat-recalc and
# ends with exit code 2: with no display named, and with one that is not there.
foreach(display IN ITEMS "" ":97")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                          DISPLAY=${display} ${QUELLAT}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "quellat: the window needs a display" OR NOT err MATCHES "quellat-recalc"
     OR err MATCHES "Reinstalling")
    message(FATAL_ERROR "quellat with DISPLAY=\"${display}\" gave exit ${rc} and:\n${err}")
  endif()
endforeach()
