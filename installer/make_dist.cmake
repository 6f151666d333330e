# Lays out the kit's five distribution diskettes as directories disk1..disk5
# under DIST_DIR, each with its volume label in .volume-label and the copy
# plan's directories, and links 1..5 to them, so that the same tree serves a
# network installation (install /orvanenet, source path DIST_DIR).
#
#   cmake -DDIST_DIR=... -DSOURCE_DIR=... -DRUNTIME_DIR=... -DINCLUDE_DIR=...
#         -DINSTALLER_PROGRAM=... -DDISK1_PROGRAMS=a|b -DDISK2_PROGRAMS=c|d -P make_dist.cmake
#
# Disk 1 holds README.TXT, the headers (ORVH40) and the linkers and the
# installer (BIN40); disk 2 the packer, the expander, the makefile
# generator, the object converter and the module inspector (BIN40) and the
# messaging directories; disk 3 the import lists, the start-up object and
# the compiler helper object (ORVI40); disk 4 the messaging tools' BIN40; disk 5
# the examples (ORVX40), each example folder of the source tree in a
# directory of its upper-cased name.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${DIST_DIR})

set(disk1_dirs ORVH40 ORVH40/SYS ORVH40/NET ORVH40/HDS BIN40)
set(disk2_dirs ORVM40 ORVM40/MSGTOOLS BIN40 ORVM40/MSGTOOLS/ENGLISH ORVM40/MSGTOOLS/TEMPLATE)
set(disk3_dirs ORVM40 ORVI40)
set(disk4_dirs BIN40)
set(disk5_dirs ORVX40)
foreach(example HELLO ARGS ENVIRON CONSOLE SCREEN KEYBOARD CURSOR COLORS TIMER CLOCK DATETIME ALARM
                THREADS SEMAPHOR MUTEX QUEUE EVENTS MEMORY ALLOC FILEIO DIRLIST COPYFILE VOLINFO
                MSGFILE HELPFILE CUSTDATA XDCDATA SHARELIB AUTOLOAD EXPORTS IMPORTS REENTRNT MULTIPLE
                PSEUDO SYNCH CHECKPRC EXITPRC STACK CORELIB TRANZ SERIO BERKNET NUMERIX DIRSVC SCRKIT
                SOCKETS DGRAM STREAMS SERIAL PRINTQ LOGGER CONFIG SERVICE MONITOR PACKED)
  list(APPEND disk5_dirs ORVX40/${example})
endforeach()

foreach(disk 1 2 3 4 5)
  set(root ${DIST_DIR}/disk${disk})
  file(MAKE_DIRECTORY ${root})
  file(WRITE ${root}/.volume-label "HVCHLMS_${disk}\n")
  foreach(dir ${disk${disk}_dirs})
    file(MAKE_DIRECTORY ${root}/${dir})
  endforeach()
  file(CREATE_LINK disk${disk} ${DIST_DIR}/${disk} SYMBOLIC)
endforeach()

# Programs keep their execute permission.
string(REPLACE "|" ";" disk1_programs "${DISK1_PROGRAMS}")
string(REPLACE "|" ";" disk2_programs "${DISK2_PROGRAMS}")
foreach(program ${disk1_programs})
  file(COPY ${program} DESTINATION ${DIST_DIR}/disk1/BIN40)
endforeach()
# The installer, under its own name "install" whatever the build called it.
if(INSTALLER_PROGRAM)
  get_filename_component(built_name ${INSTALLER_PROGRAM} NAME)
  file(COPY ${INSTALLER_PROGRAM} DESTINATION ${DIST_DIR}/disk1/BIN40)
  if(NOT built_name STREQUAL "install")
    file(RENAME ${DIST_DIR}/disk1/BIN40/${built_name} ${DIST_DIR}/disk1/BIN40/install)
  endif()
endif()
foreach(program ${disk2_programs})
  file(COPY ${program} DESTINATION ${DIST_DIR}/disk2/BIN40)
endforeach()

if(EXISTS ${SOURCE_DIR}/README.md)
  configure_file(${SOURCE_DIR}/README.md ${DIST_DIR}/disk1/README.TXT COPYONLY)
endif()

# The kit's headers, where the build made them (INCLUDE_DIR), else those of
# the source tree's include/. MAKEINIT puts ORVH40 on the include path, so a
# header goes where its #include name leads from there: include/X.h to
# ORVH40/X.h, include/sys|net|hds/X.h to the matching subdirectory of the
# layout. A header in any other subdirectory (say include/halvern/X.h) has
# no such directory on the diskette, whose copy plan holds only these: it is
# put in ORVH40/ by its file name, included there as <X.h>.
if(INCLUDE_DIR AND IS_DIRECTORY ${INCLUDE_DIR})
  set(header_root ${INCLUDE_DIR})
else()
  set(header_root ${SOURCE_DIR}/include)
endif()
file(GLOB_RECURSE headers RELATIVE ${header_root} ${header_root}/*.h ${header_root}/*.H)
list(SORT headers)
set(placed_headers)
foreach(header ${headers})
  get_filename_component(name ${header} NAME)
  get_filename_component(folder ${header} DIRECTORY)
  string(TOUPPER "${folder}" upper_folder)
  if(upper_folder STREQUAL "")
    set(place ORVH40)
  elseif(upper_folder MATCHES "^(SYS|NET|HDS)$")
    set(place ORVH40/${upper_folder})
  else()
    set(place ORVH40)
    message(STATUS "dist: ${header} has no directory of its own on disk 1; it goes to ORVH40 as ${name}")
  endif()
  string(TOUPPER "${place}/${name}" key)
  if(key IN_LIST placed_headers)
    message(FATAL_ERROR "dist: two headers would both be ${place}/${name} on disk 1 (one is ${header})")
  endif()
  list(APPEND placed_headers ${key})
  file(COPY ${header_root}/${header} DESTINATION ${DIST_DIR}/disk1/${place})
endforeach()

# The runtime pieces the build made: the import lists, the start-up object
# and the compiler helper object, beside each other in ORVI40 on disk 3.
if(RUNTIME_DIR)
  file(GLOB runtime_files ${RUNTIME_DIR}/*.IMP)
  foreach(object PRELUDE.OBJ HLMRT.OBJ)
    if(EXISTS ${RUNTIME_DIR}/${object})
      list(APPEND runtime_files ${RUNTIME_DIR}/${object})
    endif()
  endforeach()
  foreach(file ${runtime_files})
    file(COPY ${file} DESTINATION ${DIST_DIR}/disk3/ORVI40)
  endforeach()
endif()

# Each example folder (examples/hello -> ORVX40/HELLO), files only.
file(GLOB examples LIST_DIRECTORIES true ${SOURCE_DIR}/examples/*)
foreach(example ${examples})
  if(IS_DIRECTORY ${example})
    get_filename_component(name ${example} NAME)
    string(TOUPPER ${name} upper)
    file(GLOB files LIST_DIRECTORIES false ${example}/*)
    file(MAKE_DIRECTORY ${DIST_DIR}/disk5/ORVX40/${upper})
    foreach(file ${files})
      file(COPY ${file} DESTINATION ${DIST_DIR}/disk5/ORVX40/${upper})
    endforeach()
  endif()
endforeach()
