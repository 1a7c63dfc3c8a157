# The layers see only what is below them: no file of recalc/, ui/ or apps/quellat-recalc/
# includes an engine (SQLite, ODBC) or a header of the engine targets, so that the run,
# the dialogue and the front ends work on any backend the store layer offers.
set(engine_includes
    "#include[ \t]*<sqlite3\\.h>"
    "#include[ \t]*<sql\\.h>"
    "#include[ \t]*<sqlext\\.h>"
    "#include[ \t]*\"ledger/sqlite/"
    "#include[ \t]*\"ledger/odbc/")
set(faults "")
foreach(folder recalc ui apps/quellat apps/quellat-recalc)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#include")
    foreach(line IN LISTS lines)
      foreach(pattern IN LISTS engine_includes)
        if(line MATCHES "${pattern}")
          file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
          list(APPEND faults "${shown}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "an engine seen above the store layer:\n  ${listed}")
endif()
