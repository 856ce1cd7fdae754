// The OpenGL headers, with the prototypes of everything past GL 1.1: the
// system's libGL exports every entry point, and a context is always made
// current before any of them is called.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
