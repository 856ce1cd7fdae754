// The table the front end's renderer fills.
#include "base/screen_quad_seam.h"

ScreenQuadSeam g_screenQuadSeam;
