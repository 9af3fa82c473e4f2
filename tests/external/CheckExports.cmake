# Script mode: the loadable external LIBRARY defines one dynamic symbol, ext_main. Everything
# else in it (its own code, the libraries built into it, their template instances and
# one-definition objects) stays local, so that the dynamic linker binds none of it to
# another module's copy, nor another module's references to it.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE ";" "\\;" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
set(found FALSE)
set(others "")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"
  if(line MATCHES "^[0-9a-f]+ T ext_main$")
    set(found TRUE)
  else()
    math(EXPR count "${count} + 1")
    if(count LESS_EQUAL 20)
      string(APPEND others "${line}\n")
    endif()
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "${LIBRARY} does not export ext_main as a function")
endif()
if(count GREATER 0)
  message(FATAL_ERROR "${LIBRARY} exports ${count} dynamic symbols besides ext_main; the first:\n${others}")
endif()
