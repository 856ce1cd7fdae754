# cmake -DOUT=FILE.tdb -DLOOKS=surfaces.txt -DIMAGES=DIR -DTDBTOOL=PROGRAM
#       -P make_dictionary.cmake: one dictionary of every texture named in
# LOOKS (its first word on each line), painted into DIR; filtered
# linearly without mip levels, since the town is seen from one distance.
file(STRINGS ${LOOKS} lines)
set(images)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^[^ \t]+" name "${line}")
  list(APPEND images ${IMAGES}/${name}.png)
endforeach()
execute_process(COMMAND ${TDBTOOL} write ${OUT} --filter 2 ${images} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "tdbtool could not write ${OUT}")
endif()
