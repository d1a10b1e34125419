# Reads every #include "folder/..." (or <folder/...>) under SOURCE_DIR/src and fails when a folder
# includes a folder above it in the dependency order:
#
#   main -> ui, cli, demo -> app -> autopilot -> mailbox -> pop3, classify, lists
#        -> accounts, i18n, contacts, web, mime -> tables
#
# Folders on one level do not include each other, except the pairs listed in
# PEER_INCLUDES. A folder that is in no level fails too, so a new folder gets
# its place here before it gets code.
#
# Usage: cmake -DSOURCE_DIR=<project root> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Highest level first; files directly in src/ (the entry points) sit above all.
set(LEVELS
  "ui cli demo"
  "app"
  "autopilot"
  "mailbox"
  "pop3 classify lists"
  "accounts i18n contacts web mime"
  "tables")
# The classifier matches the user's lists; the lists know nothing of it.
set(PEER_INCLUDES "classify>lists")

set(level 1)
foreach(folders IN LISTS LEVELS)
  separate_arguments(folders)
  foreach(folder IN LISTS folders)
    set(LEVEL_${folder} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.cpp)
list(SORT sources)

set(problems "")
set(includes 0)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^src/([^/]+)/" in_folder "${source}")
  if(in_folder)
    set(folder ${CMAKE_MATCH_1})
    if(NOT DEFINED LEVEL_${folder})
      list(APPEND problems "${source}: the folder ${folder} has no place in the dependency order")
      continue()
    endif()
    set(own_level ${LEVEL_${folder}})
  else()
    set(folder main)
    set(own_level 0)
  endif()

  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    math(EXPR includes "${includes} + 1")
    if(line MATCHES "\"\\.\\./")
      list(APPEND problems "${source}: ${line}: include through \"..\"; name the folder instead")
      continue()
    endif()
    if(line MATCHES "<([^/>]+)/")
      if(NOT DEFINED LEVEL_${CMAKE_MATCH_1})
        continue()  # a system or library header
      endif()
    elseif(NOT line MATCHES "\"([^/\"]+)/")
      continue()  # a file of the same folder
    endif()
    set(target ${CMAKE_MATCH_1})
    if(target STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED LEVEL_${target})
      list(APPEND problems "${source}: ${line}: ${target} is no folder of src/")
      continue()
    endif()
    set(target_level ${LEVEL_${target}})
    if(target_level LESS own_level)
      list(APPEND problems "${source}: ${line}: ${folder} includes ${target}, which is above it")
    elseif(target_level EQUAL own_level AND NOT "${folder}>${target}" IN_LIST PEER_INCLUDES)
      list(APPEND problems "${source}: ${line}: ${folder} includes ${target}, a folder on its own level")
    endif()
  endforeach()
endforeach()

list(LENGTH sources file_count)
if(problems)
  # One unwrapped line per problem (an error message would be wrapped).
  foreach(problem IN LISTS problems)
    message(STATUS "${problem}")
  endforeach()
  list(LENGTH problems count)
  message(FATAL_ERROR "${count} includes against the dependency order (listed above)")
endif()
message(STATUS "${file_count} files, ${includes} includes, all in the dependency order")
