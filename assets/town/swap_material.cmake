# cmake -DIN=OBJ -DOUT=OBJ -DFROM=NAME -DTO=NAME -P swap_material.cmake:
# the OBJ mesh IN written to OUT with its faces of material FROM in TO.
file(READ ${IN} text)
string(REPLACE "usemtl ${FROM}\n" "usemtl ${TO}\n" text "${text}")
file(WRITE ${OUT} "${text}")
