# Runs the module linker for hlm_add_module (cmake -P), in the module's link
# directory:
#   -D LINKER=<hlmlinkr> -D NAME=<definition file name> -D SEARCH=<dirs or "">
#   -D OUTPUTS=<module and map files, "|"-separated>
# The earlier outputs are removed first, so a failed link never leaves an old
# module that looks up to date. The linker's status 1 means warnings only (the
# module is written): that is a success here, as a compiler's warnings are.
string(REPLACE "|" ";" OUTPUTS "${OUTPUTS}")
foreach(_output IN LISTS OUTPUTS)
  file(REMOVE "${_output}")
endforeach()
set(_command "${LINKER}" "${NAME}")
if(SEARCH)
  if(DEFINED ENV{HLM_PATH} AND NOT "$ENV{HLM_PATH}" STREQUAL "")
    set(ENV{HLM_PATH} "${SEARCH}:$ENV{HLM_PATH}")
  else()
    set(ENV{HLM_PATH} "${SEARCH}")
  endif()
endif()
execute_process(COMMAND ${_command} RESULT_VARIABLE _status)
if(NOT _status STREQUAL "0" AND NOT _status STREQUAL "1")
  message(FATAL_ERROR "${LINKER} ${NAME} failed with status ${_status}")
endif()
foreach(_output IN LISTS OUTPUTS)
  if(NOT EXISTS "${_output}")
    message(FATAL_ERROR "${LINKER} ${NAME} did not write ${_output}")
  endif()
endforeach()
