# Each program in PROGRAMS (a ;-list of paths) prints "NAME VERSION" for --version.
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${program} --version OUTPUT_VARIABLE out RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}")
    message(FATAL_ERROR "${name} --version gave \"${out}\" (exit ${rc}), not \"${name} ${VERSION}\"")
  endif()
endforeach()
