# Runs quellat-demo (PROGRAM) in a scratch directory (WORK): made, refused, usage.
file(REMOVE_RECURSE "${WORK}")

function(run_demo expected_rc)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "quellat-demo ${ARGN}: exit ${rc}, not ${expected_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()

run_demo(0 "${WORK}/demo" --members 12 --months 3 --seed 5)
expect_match("${out}" "^quellat-demo: 12 members, [1-9][0-9]* entries \\(36 BALFWD\\) in ${WORK}/demo\n$")
file(SHA256 "${WORK}/demo/daily.mdb" daily_before)

run_demo(1 "${WORK}/demo" --members 12 --months 3 --seed 6)
expect_match("${err}" "master2.mdb already exists")
file(SHA256 "${WORK}/demo/daily.mdb" daily_after)
if(NOT daily_before STREQUAL daily_after)
  message(FATAL_ERROR "a refused run changed daily.mdb")
endif()

run_demo(0 "${WORK}/big" --members 2000 --months 2)
expect_match("${out}" "^quellat-demo: 2,000 members, [0-9]+,[0-9][0-9][0-9] entries \\(4,000 BALFWD\\)")

run_demo(2)
expect_match("${err}" "DIR is required")
run_demo(2 --members 5)
foreach(usage "--members;0" "--members;1000001" "--months;abc" "--months;1201" "--seed;-1"
        "--seed;18446744073709551616" "--colour;red")
  run_demo(2 "${WORK}/usage" ${usage})
endforeach()
if(EXISTS "${WORK}/usage")
  message(FATAL_ERROR "a usage error created ${WORK}/usage")
endif()
file(REMOVE_RECURSE "${WORK}")
