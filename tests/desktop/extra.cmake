# The game on a display: a virtual X server (Xvfb) started by the tests,
# the built pillwick run windowed on it, and the window's pixels read back
# from the server and clicked through XTest.
find_package(X11 REQUIRED)
if(NOT X11_Xtst_FOUND)
  message(FATAL_ERROR "the desktop tests need libXtst (Debian: libxtst-dev)")
endif()
if(NOT X11_Xfixes_FOUND)
  message(FATAL_ERROR "the desktop tests need libXfixes (Debian: libxfixes-dev)")
endif()
find_program(XVFB_PROGRAM Xvfb)
if(NOT XVFB_PROGRAM)
  # Found at run time instead; the test then fails saying what is missing.
  set(XVFB_PROGRAM Xvfb)
endif()
# A Wayland compositor nested in the virtual X server, for the game under
# Wayland on an output that is not the first.
find_program(WESTON_PROGRAM weston)
if(NOT WESTON_PROGRAM)
  set(WESTON_PROGRAM /usr/bin/weston)
endif()
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE base_test_support ${X11_LIBRARIES} ${X11_Xtst_LIB} ${X11_Xfixes_LIB} PNG::PNG)
target_include_directories(${TEST_TARGET} PRIVATE ${X11_INCLUDE_DIR} ${X11_Xtst_INCLUDE_PATH} ${X11_Xfixes_INCLUDE_PATH})
add_dependencies(${TEST_TARGET} pillwick gamedata)
target_compile_definitions(${TEST_TARGET} PRIVATE
  PILLWICK_PROGRAM="$<TARGET_FILE:pillwick>"
  PILLWICK_GAMEDATA="${CMAKE_BINARY_DIR}/gamedata"
  XVFB_PROGRAM="${XVFB_PROGRAM}"
  WESTON_PROGRAM="${WESTON_PROGRAM}")
