# Writes the keys of a strings file as constants for the program's
# `.include`: `.const T_KEY N`, N counting the entries from 0 in file
# order, the number an object's text (flags=1 text=T_KEY) names.
#
#   cmake -DSOURCE=estrings.txt -DOUT=string_ids.meex -P string_ids.cmake
file(STRINGS "${SOURCE}" lines)
get_filename_component(name "${SOURCE}" NAME)
set(out "; The keys of ${name} as string-table numbers, made by the build.\n")
set(index 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*\"([A-Za-z_][A-Za-z0-9_]*)\"")
    string(APPEND out ".const T_${CMAKE_MATCH_1} ${index}\n")
    math(EXPR index "${index} + 1")
  endif()
endforeach()
file(WRITE "${OUT}" "${out}")
