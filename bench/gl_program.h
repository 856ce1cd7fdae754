// Shared by the benchmarks that draw through OpenGL directly as their
// anchor: one program linked from a vertex and a fragment shader text.
#pragma once

#include <cstdio>

#include "platform/d3d8/gl.h"

namespace benchgl {

// A shader that does not compile prints its log, so that an anchor never
// silently measures nothing.
inline GLuint Program(const char* vertex, const char* fragment) {
  auto compile = [](GLenum type, const char* text) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetShaderInfoLog(shader, sizeof log, nullptr, log);
      std::fprintf(stderr, "shader: %s\n", log);
    }
    return shader;
  };
  GLuint program = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vertex), f = compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  glDeleteShader(v);
  glDeleteShader(f);
  return program;
}

}  // namespace benchgl
