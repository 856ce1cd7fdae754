# Writes the names of the script host's interrupts, of the libraries'
# functions and of the widgets' methods for the program's `.include`, from
# the lists the C++ dispatch expands:
#   HOST_INTERRUPT(NAME, INSTRUCTION, GROUP, FUNCTION) becomes the macro
#     HOST_NAME [ARG], one instruction INSTRUCTION GROUP, FUNCTION[, ARG];
#   LIBRARY_FUNCTION(NAME, NUMBER) becomes `.const LIBRARY_NAME NUMBER`;
#   WIDGET_METHOD(CLASS, NAME, NUMBER) becomes `.const CLASS_NAME NUMBER`.
# Blank lines and `//` comments are skipped; any other line that is not one
# of these rows stops the build, naming the row, since the C++ would still
# expand it and the program would lose the name without a word.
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
  # Lines are counted by hand: file(STRINGS) drops empty lines.
  file(READ "${list}" text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^HOST_INTERRUPT\\( *([A-Z0-9_]+) *, *(INT_[A-Z]+) *, *([0-9]+) *, *([0-9]+)${tail}")
      if(CMAKE_MATCH_2 STREQUAL "INT_NOARG")
        string(APPEND out ".macro HOST_${CMAKE_MATCH_1}\n  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}\n.endm\n")
      else()
        string(APPEND out ".macro HOST_${CMAKE_MATCH_1} ARG\n  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}, \\ARG\n.endm\n")
      endif()
    elseif(line MATCHES "^WIDGET_METHOD\\( *([A-Z0-9]+) *, *([A-Z0-9_]+) *, *([0-9]+)${tail}")
      string(APPEND out ".const ${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
    elseif(line MATCHES "^([A-Z0-9]+)_FUNCTION\\( *([A-Z0-9_]+) *, *([0-9]+)${tail}")
      string(APPEND out ".const ${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
    elseif(NOT line MATCHES "^[ \t\r]*(//.*)?$")
      message(FATAL_ERROR "${list}:${number}: not a row the program's names can be made from: ${line}")
    endif()
  endforeach()
endforeach()
file(WRITE "${OUT}" "${out}")
