# Writes the names of the script host's interrupts, of the libraries'
# functions and of the widgets' methods for the program's `.include`, from
# the lists the C++ dispatch expands:
#   HOST_INTERRUPT(NAME, INSTRUCTION, GROUP, FUNCTION) becomes the macro
#     HOST_NAME [ARG], one instruction INSTRUCTION GROUP, FUNCTION[, ARG];
#   LIBRARY_FUNCTION(NAME, NUMBER) becomes `.const LIBRARY_NAME NUMBER`;
#   WIDGET_METHOD(CLASS, NAME, NUMBER) becomes `.const CLASS_NAME NUMBER`;
#   OBJECT_PROPERTY(NAME, NUMBER, PROGRAM_NAME) is only checked: the
#     assembler takes the properties' names from that list itself.
# Blank lines and `//` comments are skipped; any other line that is not one
# of these rows stops the build, naming the row, since the C++ would still
# expand it and the program would lose the name without a word. So does a
# number given twice (an interrupt's instruction, group and function, a
# library's function, a class's method, a property), naming both rows: the
# C++ would run the first row's code for the second's name. This is the one
# place that holds every list to its numbers.
#
#   cmake -DLISTS=a.h:b.h -DOUT=script_ids.meex -P script_ids.cmake
string(REPLACE ":" ";" lists "${LISTS}")
set(out "; The script host's interrupts, the libraries' functions and the widgets'\n; methods by name, made by the build from their lists in the C++ source.\n")
set(tail " *\\)[ \t]*(//.*)?$")
foreach(list IN LISTS lists)
  get_filename_component(name "${list}" NAME)
  string(APPEND out "\n; ${name}\n")
  if(NOT EXISTS "${list}")
    message(FATAL_ERROR "${list}: no such list")
  endif()
  # The text is cut into lines by position, never turned into a CMake list:
  # a list does not split inside square brackets, so a comment holding an
  # unbalanced "[" would swallow the rows after it.
  file(READ "${list}" text)
  string(LENGTH "${text}" size)
  set(start 0)
  set(number 0)
  while(start LESS size)
    string(SUBSTRING "${text}" ${start} -1 rest)
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(start ${size})
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR start "${start} + ${end} + 1")
    endif()
    math(EXPR number "${number} + 1")
    set(key "")
    if(line MATCHES "^HOST_INTERRUPT\\( *([A-Z0-9_]+) *, *(INT_[A-Z]+) *, *([0-9]+) *, *([0-9]+)${tail}")
      set(key "interrupt ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")
      if(CMAKE_MATCH_2 STREQUAL "INT_NOARG")
        string(APPEND out ".macro HOST_${CMAKE_MATCH_1}\n  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}\n.endm\n")
      else()
        string(APPEND out ".macro HOST_${CMAKE_MATCH_1} ARG\n  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}, \\ARG\n.endm\n")
      endif()
    elseif(line MATCHES "^WIDGET_METHOD\\( *([A-Z0-9]+) *, *([A-Z0-9_]+) *, *([0-9]+)${tail}")
      set(key "method ${CMAKE_MATCH_3} of ${CMAKE_MATCH_1}")
      string(APPEND out ".const ${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
    elseif(line MATCHES "^([A-Z0-9]+)_FUNCTION\\( *([A-Z0-9_]+) *, *([0-9]+)${tail}")
      set(key "function ${CMAKE_MATCH_3} of ${CMAKE_MATCH_1}")
      string(APPEND out ".const ${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
    elseif(line MATCHES "^OBJECT_PROPERTY\\( *[A-Z0-9_]+ *, *([0-9]+) *, *(nullptr|\"[A-Za-z0-9_]*\")${tail}")
      set(key "property ${CMAKE_MATCH_1}")
    elseif(NOT line MATCHES "^[ \t\r]*(//.*)?$")
      message(FATAL_ERROR "${list}:${number}: not a row the program's names can be made from: ${line}")
    endif()
    if(NOT key STREQUAL "")
      # Numbers written alike are one number: 07 is 7.
      string(REGEX REPLACE "([ ,])0+([0-9])" "\\1\\2" key "${key}")
      string(MAKE_C_IDENTIFIER "seen ${key}" seen)
      if(DEFINED ${seen})
        message(FATAL_ERROR "${list}:${number}: ${key} is given twice: ${line}\n  first at ${${seen}}")
      endif()
      set(${seen} "${list}:${number}: ${line}")
    endif()
  endwhile()
endforeach()
file(WRITE "${OUT}" "${out}")
