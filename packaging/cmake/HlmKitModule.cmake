# hlm_add_module and hlm_add_test, included by HlmKitConfig.cmake.
#
# hlm_add_module(<name> SOURCES <file>...
#                [DEF <file.def>]
#                [TYPE HLM|LAN|DSK|NAM] [DESCRIPTION "<text>"] [VERSION <major>.<minor>[.<revision>]]
#                [EXPORTS <name>...] [IMPORTS <library>...] [MODULES <module>...]
#                [COMPILE_OPTIONS <option>...]
#                [PACK] [MAP])
#
# Each source (.c, .s, .S, .asm) is compiled by hlmcc with COMPILE_OPTIONS
# (the compiler is the one CC names when the build runs, else gcc; hlmcc runs
# in the build directory, so give -I directories as absolute paths, e.g.
# -I${CMAKE_CURRENT_SOURCE_DIR}/include) into <base>.OBJ in the
# module's link directory, <current binary dir>/<name>.hlm.d, with its
# dependency file, so touching one source (or a header it includes) rebuilds
# that object alone and relinks. The link runs hlmlinkr there on <name>.DEF:
# the DEF given (copied in; files it names are also looked for beside it), or
# one written from the arguments (with DEF, TYPE, DESCRIPTION, VERSION,
# EXPORTS, IMPORTS, MODULES and MAP come from the DEF file):
#   OUTPUT <name>, DESCRIPTION (default: the name), TYPE, VERSION <major>,
#   <minor>[,<revision>] (the revision a number from 1 for A to 26 for Z),
#   INPUT with the objects, the start-up object prelude and the compiler
#   helpers hlmrt, IMPORT @<LIBRARY>.IMP for each of IMPORTS, MODULE with
#   MODULES and then the library module of each of IMPORTS that MODULES
#   does not name (CORELIB is CoreLib, BERKNET BerkNet, ...: the module
#   the imports come from, which the module's auto-load table must name),
#   EXPORT, MAP.
# The linker finds prelude, hlmrt and the import lists in the kit's runtime
# directory itself. PACK packs the module in place after linking. The target
# <name> builds the module; its properties HLM_MODULE_FILE and HLM_MAP_FILE
# give the files (the map only with MAP, or a DEF that asks for one).
#
# hlm_add_test(<test> MODULE <name> [OPTIONS <hlmrun option>...] [ARGS <arg>...]
#              [EXPECT_OUTPUT <regex>...] [EXPECT_STATUS <n>])
#
# A CTest test that runs "hlmrun OPTIONS <module file> ARGS"; it passes when
# hlmrun's status is EXPECT_STATUS (default 0) and every EXPECT_OUTPUT regular
# expression matches its output (standard output and error together).
include_guard(GLOBAL)

# The module type words and the numbers and extensions the linker gives them.
set(_HLMKIT_TYPE_HLM 0)
set(_HLMKIT_TYPE_LAN 1)
set(_HLMKIT_TYPE_DSK 2)
set(_HLMKIT_TYPE_NAM 3)
# The module name of each host library, as a definition file's MODULE line
# names it.
set(_HLMKIT_MODULE_OF_CORELIB CoreLib)
set(_HLMKIT_MODULE_OF_NUMERIX Numerix)
set(_HLMKIT_MODULE_OF_BERKNET BerkNet)
set(_HLMKIT_MODULE_OF_TRANZ TRANZ)
set(_HLMKIT_MODULE_OF_SERIO SERIO)
set(_HLMKIT_MODULE_OF_DIRSVC DirSvc)
set(_HLMKIT_MODULE_OF_SCRKIT ScrKit)
set(_HLMKIT_MODULE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Writes a file only when its text changes, so a reconfigure does not make
# what depends on it out of date.
function(_hlmkit_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

function(_hlmkit_extension_of_type type result)
  set(extensions 1 LAN 2 DSK 3 NAM 5 MSL 8 HAM 9 CDM)
  set(extension HLM)
  list(FIND extensions "${type}" at)
  if(at GREATER_EQUAL 0 AND NOT type STREQUAL "")
    math(EXPR at "${at} + 1")
    list(GET extensions ${at} extension)
  endif()
  set(${result} ${extension} PARENT_SCOPE)
endfunction()

# OUTPUT, TYPE and MAP/FULLMAP of a definition file, as far as they decide
# which files the link writes: commands stand at the start of a line, their
# first argument on the same line.
function(_hlmkit_read_def def out_output out_type out_map out_map_wanted)
  file(STRINGS "${def}" lines)
  set(output "")
  set(type "")
  set(map "")
  set(map_wanted FALSE)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(NOT line MATCHES "^[^ \t,]")
      continue()
    endif()
    string(REGEX MATCHALL "[^ \t,\r]+" words "${line}")
    list(GET words 0 command)
    string(TOUPPER "${command}" command)
    list(LENGTH words count)
    set(argument "")
    if(count GREATER 1)
      list(GET words 1 argument)
    endif()
    if(command STREQUAL "OUTPUT")
      set(output "${argument}")
    elseif(command STREQUAL "TYPE")
      string(REGEX MATCH "^[0-9]+" type "${argument}")
    elseif(command STREQUAL "MAP" OR command STREQUAL "FULLMAP")
      set(map_wanted TRUE)
      set(map "${argument}")
    endif()
  endforeach()
  set(${out_output} "${output}" PARENT_SCOPE)
  set(${out_type} "${type}" PARENT_SCOPE)
  set(${out_map} "${map}" PARENT_SCOPE)
  set(${out_map_wanted} ${map_wanted} PARENT_SCOPE)
endfunction()

# The linker's spelling of a path it writes: upper case, with `extension`
# replacing the one it has (replace TRUE) or added when it has none.
function(_hlmkit_linker_path path extension replace result)
  string(TOUPPER "${path}" path)
  if(path MATCHES "^(.*[/\\\\:])?([^/\\\\:]*)$")
    set(directory "${CMAKE_MATCH_1}")
    set(leaf "${CMAKE_MATCH_2}")
  endif()
  if(leaf MATCHES "^(.*)\\.[^.]*$")
    if(replace)
      set(leaf "${CMAKE_MATCH_1}.${extension}")
    endif()
  else()
    set(leaf "${leaf}.${extension}")
  endif()
  string(REPLACE "\\" "/" directory "${directory}")
  set(${result} "${directory}${leaf}" PARENT_SCOPE)
endfunction()

function(hlm_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 HLM "PACK;MAP" "DEF;TYPE;DESCRIPTION;VERSION"
    "SOURCES;EXPORTS;IMPORTS;MODULES;COMPILE_OPTIONS")
  if(HLM_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hlm_add_module(${name}): unknown arguments ${HLM_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT HLM_SOURCES)
    message(FATAL_ERROR "hlm_add_module(${name}): no SOURCES")
  endif()
  if(NOT name MATCHES "^[A-Za-z0-9_][A-Za-z0-9_-]*$")
    message(FATAL_ERROR "hlm_add_module(${name}): a module name is letters, digits, _ and -")
  endif()
  set(link_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}.hlm.d")
  file(MAKE_DIRECTORY "${link_dir}")

  set(objects "")
  set(object_names "")
  set(seen "")
  foreach(source IN LISTS HLM_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT source MATCHES "\\.([cCsS]|[aA][sS][mM]|[nN][aA][sS][mM])$")
      message(FATAL_ERROR "hlm_add_module(${name}): ${source} is not a .c, .s, .S or .asm source")
    endif()
    get_filename_component(base "${source}" NAME_WLE)
    string(TOUPPER "${base}" key)
    if(key IN_LIST seen)
      message(FATAL_ERROR "hlm_add_module(${name}): two sources make the object ${base}.OBJ")
    endif()
    list(APPEND seen "${key}")
    set(object "${link_dir}/${base}.OBJ")
    add_custom_command(
      OUTPUT "${object}"
      COMMAND "${HLMKIT_BIN_DIR}/hlmcc" ${HLM_COMPILE_OPTIONS} -MD -c "${source}" -o "${object}"
      DEPENDS "${source}" "${HLMKIT_BIN_DIR}/hlmcc" "${HLMKIT_BIN_DIR}/omfconv"
      DEPFILE "${link_dir}/${base}.d"
      BYPRODUCTS "${link_dir}/${base}.d"
      COMMENT "Compiling ${base}.OBJ for module ${name}"
      VERBATIM)
    list(APPEND objects "${object}")
    list(APPEND object_names "${base}")
  endforeach()

  # The definition file, and the files the link writes.
  set(def_file "${link_dir}/${name}.DEF")
  set(link_depends ${objects} "${def_file}" "${HLMKIT_BIN_DIR}/hlmlinkr")
  set(search "")
  if(HLM_DEF)
    foreach(conflicting TYPE DESCRIPTION VERSION EXPORTS IMPORTS MODULES MAP)
      if(HLM_${conflicting})
        message(FATAL_ERROR "hlm_add_module(${name}): ${conflicting} comes from the DEF file when DEF is given")
      endif()
    endforeach()
    get_filename_component(def_source "${HLM_DEF}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def_source}")
    _hlmkit_read_def("${def_source}" output type map map_wanted)
    if(output STREQUAL "")
      message(FATAL_ERROR "hlm_add_module(${name}): ${def_source} has no OUTPUT")
    endif()
    get_filename_component(search "${def_source}" DIRECTORY)
    # Which runtime pieces the DEF names is its own business: a change to
    # any of them relinks.
    file(GLOB runtime_files "${HLMKIT_RUNTIME_DIR}/*.OBJ" "${HLMKIT_RUNTIME_DIR}/*.IMP")
    list(APPEND link_depends ${runtime_files})
    add_custom_command(
      OUTPUT "${def_file}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${def_source}" "${def_file}"
      DEPENDS "${def_source}"
      VERBATIM)
  else()
    set(output "${name}")
    set(type "")
    if(HLM_TYPE)
      string(TOUPPER "${HLM_TYPE}" type_word)
      if(NOT DEFINED _HLMKIT_TYPE_${type_word})
        message(FATAL_ERROR "hlm_add_module(${name}): TYPE is HLM, LAN, DSK or NAM, not ${HLM_TYPE}")
      endif()
      set(type ${_HLMKIT_TYPE_${type_word}})
    endif()
    set(description "${name}")
    if(DEFINED HLM_DESCRIPTION)
      set(description "${HLM_DESCRIPTION}")
    endif()
    if(description STREQUAL "" OR description MATCHES "[\"\r\n]")
      message(FATAL_ERROR "hlm_add_module(${name}): DESCRIPTION must be a nonempty line without \"")
    endif()
    set(version "")
    if(DEFINED HLM_VERSION)
      if(NOT HLM_VERSION MATCHES "^[0-9]+([.,][0-9]+)([.,][0-9]+)?$")
        message(FATAL_ERROR "hlm_add_module(${name}): VERSION is <major>.<minor> or <major>.<minor>.<revision> "
                            "in numbers, not ${HLM_VERSION}")
      endif()
      string(REPLACE "." "," version "${HLM_VERSION}")
    endif()
    set(map "")
    set(map_wanted ${HLM_MAP})

    set(inputs ${object_names} prelude)
    if(EXISTS "${HLMKIT_RUNTIME_DIR}/HLMRT.OBJ")
      list(APPEND inputs hlmrt)
      list(APPEND link_depends "${HLMKIT_RUNTIME_DIR}/HLMRT.OBJ")
    endif()
    list(APPEND link_depends "${HLMKIT_RUNTIME_DIR}/PRELUDE.OBJ")
    list(JOIN inputs " " input_line)
    set(text "OUTPUT ${output}\nDESCRIPTION \"${description}\"\n")
    if(NOT type STREQUAL "")
      string(APPEND text "TYPE ${type}\n")
    endif()
    if(NOT version STREQUAL "")
      string(APPEND text "VERSION ${version}\n")
    endif()
    string(APPEND text "INPUT ${input_line}\n")
    set(modules ${HLM_MODULES})
    string(TOUPPER "${HLM_MODULES}" named_modules)
    foreach(library IN LISTS HLM_IMPORTS)
      string(TOUPPER "${library}" library)
      if(NOT EXISTS "${HLMKIT_RUNTIME_DIR}/${library}.IMP")
        message(FATAL_ERROR "hlm_add_module(${name}): the kit has no import list ${library}.IMP")
      endif()
      string(APPEND text "IMPORT @${library}.IMP\n")
      list(APPEND link_depends "${HLMKIT_RUNTIME_DIR}/${library}.IMP")
      # Module names are compared case-blind, as the server finds them.
      set(library_module "${library}")
      if(DEFINED _HLMKIT_MODULE_OF_${library})
        set(library_module "${_HLMKIT_MODULE_OF_${library}}")
      endif()
      string(TOUPPER "${library_module}" key)
      if(NOT key IN_LIST named_modules)
        list(APPEND modules "${library_module}")
        list(APPEND named_modules "${key}")
      endif()
    endforeach()
    if(modules)
      list(JOIN modules " " modules)
      string(APPEND text "MODULE ${modules}\n")
    endif()
    if(HLM_EXPORTS)
      list(JOIN HLM_EXPORTS " " exports)
      string(APPEND text "EXPORT ${exports}\n")
    endif()
    if(map_wanted)
      string(APPEND text "MAP\n")
    endif()
    _hlmkit_write_if_changed("${def_file}" "${text}")
  endif()

  _hlmkit_extension_of_type("${type}" extension)
  _hlmkit_linker_path("${output}" ${extension} TRUE module)
  set(module "${link_dir}/${module}")
  set(outputs "${module}")
  set(map_file "")
  if(map_wanted)
    if(map STREQUAL "")
      _hlmkit_linker_path("${output}" MAP TRUE map_file)
    else()
      _hlmkit_linker_path("${map}" MAP FALSE map_file)
    endif()
    set(map_file "${link_dir}/${map_file}")
    list(APPEND outputs "${map_file}")
  endif()

  set(pack_command "")
  if(HLM_PACK)
    set(pack_command COMMAND "${HLMKIT_BIN_DIR}/hlmpack" "${module}" "${module}")
    list(APPEND link_depends "${HLMKIT_BIN_DIR}/hlmpack")
  endif()
  string(REPLACE ";" "|" outputs_argument "${outputs}")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" "-DLINKER=${HLMKIT_BIN_DIR}/hlmlinkr" "-DNAME=${name}" "-DSEARCH=${search}"
            "-DOUTPUTS=${outputs_argument}" -P "${_HLMKIT_MODULE_DIR}/HlmKitLink.cmake"
    ${pack_command}
    DEPENDS ${link_depends}
    WORKING_DIRECTORY "${link_dir}"
    COMMENT "Linking module ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set_target_properties(${name} PROPERTIES HLM_MODULE_FILE "${module}" HLM_MAP_FILE "${map_file}")
endfunction()

function(hlm_add_test test)
  cmake_parse_arguments(PARSE_ARGV 1 HLM "" "MODULE;EXPECT_STATUS" "OPTIONS;ARGS;EXPECT_OUTPUT")
  if(HLM_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hlm_add_test(${test}): unknown arguments ${HLM_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET HlmKit::hlmrun)
    message(FATAL_ERROR "hlm_add_test(${test}): the kit in ${HLMKIT_PREFIX} has no hlmrun")
  endif()
  if(NOT HLM_MODULE OR NOT TARGET ${HLM_MODULE})
    message(FATAL_ERROR "hlm_add_test(${test}): MODULE must name a module added before by hlm_add_module")
  endif()
  get_target_property(module ${HLM_MODULE} HLM_MODULE_FILE)
  if(NOT module)
    message(FATAL_ERROR "hlm_add_test(${test}): ${HLM_MODULE} is not a module of hlm_add_module")
  endif()
  if(NOT DEFINED HLM_EXPECT_STATUS)
    set(HLM_EXPECT_STATUS 0)
  endif()

  # The test's settings as a script of its own, each word in a bracket
  # argument, so spaces and quotes in ARGS and the expressions reach hlmrun
  # and the match as written.
  set(text "")
  foreach(variable MODULE OPTIONS ARGS EXPECT_OUTPUT EXPECT_STATUS)
    set(words "")
    set(values "${HLM_${variable}}")
    if(variable STREQUAL "MODULE")
      set(values "${module}")
    endif()
    foreach(value IN LISTS values)
      if(value MATCHES "]==]")
        message(FATAL_ERROR "hlm_add_test(${test}): ${value} holds ]==]")
      endif()
      string(APPEND words " [==[${value}]==]")
    endforeach()
    string(APPEND text "set(_HLMKIT_${variable}${words})\n")
  endforeach()
  string(APPEND text "set(HLMKIT_TEST_HLMRUN [==[${HLMKIT_BIN_DIR}/hlmrun]==])\n"
    "set(HLMKIT_TEST_MODULE \"\${_HLMKIT_MODULE}\")\n"
    "set(HLMKIT_TEST_OPTIONS \"\${_HLMKIT_OPTIONS}\")\n"
    "set(HLMKIT_TEST_ARGS \"\${_HLMKIT_ARGS}\")\n"
    "set(HLMKIT_TEST_EXPECT \"\${_HLMKIT_EXPECT_OUTPUT}\")\n"
    "set(HLMKIT_TEST_STATUS \"\${_HLMKIT_EXPECT_STATUS}\")\n")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${test}.hlmtest.cmake")
  _hlmkit_write_if_changed("${script}" "${text}")
  add_test(NAME ${test}
    COMMAND "${CMAKE_COMMAND}" "-DSCRIPT=${script}" -P "${_HLMKIT_MODULE_DIR}/HlmKitRunTest.cmake"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
