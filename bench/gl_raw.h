// The raw-OpenGL side of the benchmarks that draw through OpenGL directly
// as their anchor: a framebuffer in the headless context (a colour texture
// and, when asked, a depth-stencil buffer) with a vertex array, and every
// texture, buffer, program and sampler made through it, all released and
// unbound at the end, so the next benchmark of the program starts clean.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/gl_program.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/d3d8/gl.h"

namespace benchgl {

class RawGl {
 public:
  RawGl(int width, int height, GLenum colourFormat, bool depthStencil) {
    ok_ = platform::d3d8::MakeHeadlessContextCurrent();
    if (!ok_) return;
    glCreateTextures(GL_TEXTURE_2D, 1, &colour_);
    glTextureStorage2D(colour_, 1, colourFormat, width, height);
    glCreateFramebuffers(1, &framebuffer_);
    glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, colour_, 0);
    if (depthStencil) {
      glCreateRenderbuffers(1, &depth_);
      glNamedRenderbufferStorage(depth_, GL_DEPTH24_STENCIL8, width, height);
      glNamedFramebufferRenderbuffer(framebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glCreateVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
  }
  ~RawGl() {
    if (!ok_) return;
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glBindTextureUnit(0, 0);
    glBindSampler(0, 0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    if (!buffers_.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
    for (GLuint p : programs_) glDeleteProgram(p);
    if (!samplers_.empty()) glDeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    glDeleteVertexArrays(1, &vao_);
    glDeleteFramebuffers(1, &framebuffer_);
    if (depth_ != 0) glDeleteRenderbuffers(1, &depth_);
    glDeleteTextures(1, &colour_);
  }
  RawGl(const RawGl&) = delete;
  RawGl& operator=(const RawGl&) = delete;

  bool ok() const { return ok_; }

  // A width x height texture with RGBA8 storage, filled from texels of the
  // given format and type.
  GLuint Texture(int width, int height, GLenum format, GLenum type, const void* texels) {
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(t, 0, 0, 0, width, height, format, type, texels);
    textures_.push_back(t);
    return t;
  }
  // A buffer of the bytes (data null: contents undefined), bound to the
  // target unless it is 0.
  GLuint Buffer(GLenum target, const void* data, size_t bytes, GLenum usage = GL_STATIC_DRAW) {
    GLuint b = 0;
    glCreateBuffers(1, &b);
    glNamedBufferData(b, static_cast<GLsizeiptr>(bytes), data, usage);
    if (target != 0) glBindBuffer(target, b);
    buffers_.push_back(b);
    return b;
  }
  // Makes the program current; it is deleted with the rest.
  void Use(GLuint program) {
    bool owned = false;
    for (GLuint p : programs_) owned = owned || p == program;
    if (!owned) programs_.push_back(program);
    glUseProgram(program);
  }
  // A linear sampler bound to unit 0, with the wrap mode (0: the default).
  GLuint Sampler(GLenum wrap) {
    GLuint s = 0;
    glCreateSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (wrap != 0) {
      glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
      glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
    }
    glBindSampler(0, s);
    samplers_.push_back(s);
    return s;
  }

  // The attributes of screen-space quads as the engine's 2D vertices carry
  // them (x, y, z, 1/w floats at 0, a BGRA colour at 16, u, v at 20), read
  // from the bound array buffer.
  void QuadLayout(GLsizei stride) {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(20));
  }
  // Makes current the program that draws them over a width x height frame,
  // textured from unit 0 and tinted by the vertex colour. The depth
  // written is the vertex's z when keepZ, else 0.
  void QuadProgram(int width, int height, bool keepZ) {
    const std::string vertex = "#version 450 core\n"
                               "layout(location = 0) in vec4 a_position;\nlayout(location = 1) in vec4 a_colour;\n"
                               "layout(location = 2) in vec2 a_uv;\nout vec4 v_colour;\nout vec2 v_uv;\n"
                               "void main() {\n"
                               "  vec2 ndc = (a_position.xy + 0.5) * 2.0 / vec2(" +
                               std::to_string(width) + ".0, " + std::to_string(height) +
                               ".0) - 1.0;\n"
                               "  gl_Position = vec4(ndc, " +
                               (keepZ ? "a_position.z" : "0.0") +
                               ", 1.0);\n  v_colour = a_colour;\n  v_uv = a_uv;\n}\n";
    Use(Program(vertex.c_str(),
                "#version 450 core\n"
                "in vec4 v_colour;\nin vec2 v_uv;\nlayout(binding = 0) uniform sampler2D u_tex;\n"
                "layout(location = 0) out vec4 o_colour;\n"
                "void main() { o_colour = texture(u_tex, v_uv) * v_colour; }\n"));
  }
  // The quads blended over the frame: streaming vertex and index buffers
  // for maxQuads quads, bound, with the program and a linear sampler.
  void Quads2D(int maxQuads, GLsizei stride, int width, int height, bool keepZ, GLenum wrap) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Buffer(GL_ARRAY_BUFFER, nullptr, static_cast<size_t>(maxQuads) * 4 * static_cast<size_t>(stride), GL_STREAM_DRAW);
    Buffer(GL_ELEMENT_ARRAY_BUFFER, nullptr, static_cast<size_t>(maxQuads) * 6 * 2, GL_STREAM_DRAW);
    QuadLayout(stride);
    QuadProgram(width, height, keepZ);
    Sampler(wrap);
  }

 private:
  bool ok_ = false;
  GLuint colour_ = 0, depth_ = 0, framebuffer_ = 0, vao_ = 0;
  std::vector<GLuint> textures_, buffers_, programs_, samplers_;
};

}  // namespace benchgl
