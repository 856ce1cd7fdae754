# The game's pictures, painted by imgpaint from the descriptions in this
# folder: the front end's common dictionary (common.tdb, packed by tdbtool
# from "producticons", "page1" and "page2"), the images under frontend/
# (the poster billboard03, the title page's sign pillwick, the MOVIE
# page's frame movieframe and the mouse pointer's two pictures pointer and
# pointerover), and the twelve movies under movies/ (24 painted frames each,
# each shown for 3 frames, turned into FLIC files by flictool). Included
# by assets/CMakeLists.txt, whose gamedata_outputs it extends.
set(picture_dir ${CMAKE_CURRENT_SOURCE_DIR}/pictures)
set(picture_work ${CMAKE_CURRENT_BINARY_DIR}/pictures)
# A description may use any other, so each picture depends on them all.
file(GLOB_RECURSE picture_sources CONFIGURE_DEPENDS ${picture_dir}/*.txt)
set(picture_fonts --font ${DEJAVU_SANS} --bold-font ${DEJAVU_SANS_BOLD})

set(common_images)
foreach(texture producticons page1 page2)
  set(output ${picture_work}/${texture}.png)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${picture_work}
    COMMAND imgpaint ${picture_dir}/${texture}.txt -o ${output} ${picture_fonts}
    DEPENDS imgpaint ${picture_sources}
    COMMENT "Picture ${texture}.png")
  list(APPEND common_images ${output})
endforeach()
set(common_dictionary ${GAMEDATA_DIR}/common.tdb)
add_custom_command(OUTPUT ${common_dictionary}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAMEDATA_DIR}
  COMMAND tdbtool write ${common_dictionary} ${common_images}
  DEPENDS tdbtool ${common_images}
  COMMENT "Texture dictionary common.tdb")
list(APPEND gamedata_outputs ${common_dictionary})

foreach(image billboard03 pillwick movieframe pointer pointerover)
  set(output ${GAMEDATA_DIR}/frontend/${image}.png)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAMEDATA_DIR}/frontend
    COMMAND imgpaint ${picture_dir}/${image}.txt -o ${output} ${picture_fonts}
    DEPENDS imgpaint ${picture_sources}
    COMMENT "Front-end image ${image}.png")
  list(APPEND gamedata_outputs ${output})
endforeach()

# The eight the town's screens preload, then the four campaigns'.
set(movie_frames 24)
foreach(movie cough dentist hair headlice holidays proms storeopen summer posterad paperad radioad tellyad)
  set(frames)
  foreach(k RANGE 1 ${movie_frames})
    if(k LESS 10)
      set(k 0${k})
    endif()
    list(APPEND frames ${picture_work}/movies/${movie}-${k}.png)
  endforeach()
  add_custom_command(OUTPUT ${frames}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${picture_work}/movies
    COMMAND imgpaint ${picture_dir}/movies/${movie}.txt -o "${picture_work}/movies/${movie}-##.png"
            --frames ${movie_frames} ${picture_fonts}
    DEPENDS imgpaint ${picture_sources}
    COMMENT "Movie frames of ${movie}"
    VERBATIM)
  set(output ${GAMEDATA_DIR}/movies/${movie}.flc)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAMEDATA_DIR}/movies
    COMMAND flictool make ${output} --images ${frames} --hold 3
    DEPENDS flictool ${frames}
    COMMENT "Movie ${movie}.flc")
  list(APPEND gamedata_outputs ${output})
endforeach()
