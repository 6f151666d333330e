# The Halvern module kit as a CMake package:
#
#   find_package(HlmKit REQUIRED)
#   hlm_add_module(calc SOURCES calc.c parse.c fast.asm IMPORTS CORELIB MODULES CoreLib
#                  EXPORTS calc_eval DESCRIPTION "Calculator")
#   hlm_add_test(calc_runs MODULE calc EXPECT_OUTPUT "ready")
#
# The kit is found from this file's own place (<prefix>/lib/cmake/HlmKit), so
# an installed prefix may be moved or unpacked anywhere. Sets HLMKIT_PREFIX,
# HLMKIT_BIN_DIR, HLMKIT_RUNTIME_DIR (start-up object, compiler helpers,
# import lists), HLMKIT_INCLUDE_DIR and HLMKIT_VERSION, and an imported
# executable HlmKit::<program> for each of the kit's programs that is present.
get_filename_component(HLMKIT_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(HLMKIT_BIN_DIR "${HLMKIT_PREFIX}/bin")
set(HLMKIT_RUNTIME_DIR "${HLMKIT_PREFIX}/share/hlmkit")
set(HLMKIT_INCLUDE_DIR "${HLMKIT_PREFIX}/include/hlmkit")
set(HLMKIT_VERSION "${PACKAGE_VERSION}")
if(NOT HLMKIT_VERSION)
  include("${CMAKE_CURRENT_LIST_DIR}/HlmKitConfigVersion.cmake")
  set(HLMKIT_VERSION "${PACKAGE_VERSION}")
endif()

foreach(_hlmkit_program hlmcc hlmlinkr hlmlinkp hlmpack hlmunpack omfconv hlmdump hlmrun)
  if(EXISTS "${HLMKIT_BIN_DIR}/${_hlmkit_program}" AND NOT TARGET HlmKit::${_hlmkit_program})
    add_executable(HlmKit::${_hlmkit_program} IMPORTED)
    set_target_properties(HlmKit::${_hlmkit_program} PROPERTIES
      IMPORTED_LOCATION "${HLMKIT_BIN_DIR}/${_hlmkit_program}")
  endif()
endforeach()
unset(_hlmkit_program)

foreach(_hlmkit_needed hlmcc hlmlinkr hlmpack omfconv)
  if(NOT TARGET HlmKit::${_hlmkit_needed})
    set(HlmKit_FOUND FALSE)
    set(HlmKit_NOT_FOUND_MESSAGE "the kit in ${HLMKIT_PREFIX} has no ${HLMKIT_BIN_DIR}/${_hlmkit_needed}")
    return()
  endif()
endforeach()
unset(_hlmkit_needed)
if(NOT EXISTS "${HLMKIT_RUNTIME_DIR}/PRELUDE.OBJ")
  set(HlmKit_FOUND FALSE)
  set(HlmKit_NOT_FOUND_MESSAGE "the kit in ${HLMKIT_PREFIX} has no start-up object ${HLMKIT_RUNTIME_DIR}/PRELUDE.OBJ")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/HlmKitModule.cmake")
