# Writes the names of the script host's interrupts and of the libraries'
# functions for the program's `.include`, from the lists the C++ dispatch
# expands:
#   HOST_INTERRUPT(NAME, INSTRUCTION, GROUP, FUNCTION) becomes the macro
#     HOST_NAME [ARG], one instruction INSTRUCTION GROUP, FUNCTION[, ARG];
#   LIBRARY_FUNCTION(NAME, NUMBER) becomes `.const LIBRARY_NAME NUMBER`.
#
#   cmake -DLISTS=a.h:b.h -DOUT=script_ids.meex -P script_ids.cmake
string(REPLACE ":" ";" lists "${LISTS}")
set(out "; The script host's interrupts and the libraries' functions by name, made by\n; the build from their lists in the C++ source.\n")
foreach(list IN LISTS lists)
  get_filename_component(name "${list}" NAME)
  string(APPEND out "\n; ${name}\n")
  file(STRINGS "${list}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^HOST_INTERRUPT\\( *([A-Z0-9_]+) *, *([A-Z_]+) *, *([0-9]+) *, *([0-9]+) *\\)")
      if(CMAKE_MATCH_2 STREQUAL "INT_NOARG")
        string(APPEND out ".macro HOST_${CMAKE_MATCH_1}\n  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}\n.endm\n")
      else()
        string(APPEND out ".macro HOST_${CMAKE_MATCH_1} ARG\n  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}, \\ARG\n.endm\n")
      endif()
    elseif(line MATCHES "^([A-Z0-9]+)_FUNCTION\\( *([A-Z0-9_]+) *, *([0-9]+) *\\)")
      string(APPEND out ".const ${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
    endif()
  endforeach()
endforeach()
file(WRITE "${OUT}" "${out}")
