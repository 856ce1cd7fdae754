# cmake -DOUT=FILE "-DPARTS=A|B|..." -P join_files.cmake: writes the parts
# one after another into FILE.
string(REPLACE "|" ";" parts "${PARTS}")
set(text "")
foreach(part IN LISTS parts)
  file(READ ${part} piece)
  string(APPEND text "${piece}")
endforeach()
file(WRITE ${OUT} "${text}")
