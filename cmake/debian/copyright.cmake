# Writes the Debian copyright file (machine-readable format 1.0) from the project's LICENSE:
# its copyright line for the Files paragraph, its permission text as the licence.
#   cmake -DLICENSE=... -DOUTPUT=... -P copyright.cmake
cmake_policy(SET CMP0007 NEW) # blank lines are list elements too
file(READ ${LICENSE} content)
string(REGEX REPLACE "\n$" "" content "${content}")
string(REPLACE ";" "\\;" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
set(copyright "")
set(text "")
foreach(line IN LISTS lines)
  if(copyright STREQUAL "" AND line MATCHES "^Copyright \\(c\\) (.*)$")
    set(copyright "${CMAKE_MATCH_1}")
  elseif(NOT copyright STREQUAL "")
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
if(copyright STREQUAL "")
  message(FATAL_ERROR "${LICENSE} has no copyright line")
endif()
string(REGEX REPLACE "^ \\.\n" "" text "${text}") # the blank line after the copyright
file(WRITE ${OUTPUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ruzur_ar\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright}\n"
  "License: MIT\n"
  "\n"
  "License: MIT\n"
  "${text}")
