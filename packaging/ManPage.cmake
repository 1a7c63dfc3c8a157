# One program's man page from its --help (help2man and INCLUDE), with the --help's
# "Exit codes:" as the section EXIT STATUS, compressed as Debian wants it: OUTPUT.gz.
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 "--name=${SUMMARY}" --version-string=${VERSION}
                        --include=${INCLUDE} --output=${OUTPUT} ${PROGRAM}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man could not write ${OUTPUT}")
endif()
file(READ ${OUTPUT} page)
string(REPLACE ".SS \"Exit codes:\"" ".SH \"EXIT STATUS\"" page "${page}")
file(WRITE ${OUTPUT} "${page}")
execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${OUTPUT}")
endif()
