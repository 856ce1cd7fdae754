// Making and releasing a device's OpenGL context: the SDL window's own
// when the process draws into its window, otherwise the process's one
// headless EGL context; also the process-wide heap setting the software rasteriser
// needs so its per-frame memory is not handed back to the system and
// paged in again every frame.
#include "platform/d3d8/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/d3d8/gl.h"
#include "platform/win32/user32.h"

namespace platform::d3d8 {
namespace {

struct Headless {
  bool tried = false;
  bool ok = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

Headless& TheHeadless() {
  static Headless headless;
  return headless;
}

// In the sanitizer build, llvmpipe rasterizes on the calling thread: the
// leak checker walks the thread-local storage of every thread at exit and
// faults on that of the driver's rasterizer threads. The pixels are the
// same either way. An LP_NUM_THREADS already set wins.
void SingleThreadedDriverUnderSanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  setenv("LP_NUM_THREADS", "0", 0);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  setenv("LP_NUM_THREADS", "0", 0);
#endif
#endif
}

// llvmpipe takes its working memory for a frame (bins, vertex buffers) from
// the heap as it draws and frees it when the frame is rasterized. With
// glibc's default 128 KiB trim threshold the freed top of the heap goes
// back to the kernel after every frame and is faulted in again, page by
// page, in the next: a tenth of the town view's frame. Up to 64 MiB of free
// heap are kept instead.
void KeepTheDriversFrameMemory() {
#if defined(__GLIBC__)
  static const bool once = [] { return mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1; }();
  (void)once;
#endif
}

// The context this layer last made current on this thread: asking EGL
// which one is current costs a system call and more, on every device
// entry. Every switch goes through this file.
thread_local const void* t_current = nullptr;

bool CreateHeadless(Headless& h) {
  SingleThreadedDriverUnderSanitizers();
  // Whoever draws in this context, through a device or not.
  KeepTheDriversFrameMemory();
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    std::fprintf(stderr, "Direct3D 8: EGL offers no platform displays, so there is no OpenGL\n");
    return false;
  }
  h.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (h.display == EGL_NO_DISPLAY || !eglInitialize(h.display, &major, &minor)) {
    std::fprintf(stderr, "Direct3D 8: no EGL surfaceless display, so there is no OpenGL\n");
    return false;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
  if (!eglBindAPI(EGL_OPENGL_API) ||
      (h.context = eglCreateContext(h.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes)) == EGL_NO_CONTEXT ||
      !eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, h.context)) {
    std::fprintf(stderr, "Direct3D 8: EGL gives no OpenGL 3.3 compatibility context\n");
    return false;
  }
  t_current = h.context;
  return true;
}

// How the process draws, chosen once.
enum class Drawing { kUndecided, kWindow, kOffScreen };
Drawing g_drawing = Drawing::kUndecided;

bool IsOpenGlWindow(void* sdlWindow) {
  return sdlWindow != nullptr && (SDL_GetWindowFlags(static_cast<SDL_Window*>(sdlWindow)) & SDL_WINDOW_OPENGL) != 0;
}

bool WindowContext(SDL_Window* window, GlContext* context) {
  SingleThreadedDriverUnderSanitizers();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (gl == nullptr) {
    std::fprintf(stderr, "Direct3D 8: the window gives no OpenGL 3.3 compatibility context (%s: %s)\n",
                 SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "no video driver",
                 SDL_GetError());
    return false;
  }
  if (SDL_GL_MakeCurrent(window, gl) != 0) {
    std::fprintf(stderr, "Direct3D 8: the window's OpenGL context cannot be made current (%s)\n", SDL_GetError());
    SDL_GL_DeleteContext(gl);
    return false;
  }
  context->sdlWindow = window;
  context->sdlContext = gl;
  t_current = gl;
  return true;
}

}  // namespace

bool ChooseDrawing(void* sdlWindow) {
  if (g_drawing == Drawing::kUndecided) g_drawing = IsOpenGlWindow(sdlWindow) ? Drawing::kWindow : Drawing::kOffScreen;
  return g_drawing == Drawing::kWindow || HeadlessContextAvailable();
}

bool DrawsIntoWindow() { return g_drawing == Drawing::kWindow; }

bool HeadlessContextAvailable() {
  if (g_drawing == Drawing::kUndecided) g_drawing = Drawing::kOffScreen;
  Headless& h = TheHeadless();
  if (!h.tried) {
    h.tried = true;
    if (g_drawing == Drawing::kWindow) {
      std::fprintf(stderr, "Direct3D 8: this process draws into its window; it has no off-screen context\n");
    } else {
      h.ok = CreateHeadless(h);
    }
  }
  return h.ok;
}

bool ContextCreate(void* sdlWindow, GlContext* context) {
  *context = GlContext{};
  KeepTheDriversFrameMemory();
  if (!ChooseDrawing(sdlWindow)) return false;
  const bool openGlWindow = IsOpenGlWindow(sdlWindow);
  if (g_drawing == Drawing::kWindow) {
    if (!openGlWindow) {
      std::fprintf(stderr, "Direct3D 8: the device has no window to draw into, and this process draws into its window\n");
      return false;
    }
    return WindowContext(static_cast<SDL_Window*>(sdlWindow), context);
  }
  if (openGlWindow) {
    std::fprintf(stderr, "Direct3D 8: this process draws off-screen, so the device cannot draw into its window\n");
    return false;
  }
  ContextMakeCurrent(*context);
  return true;
}

void ContextDestroy(GlContext* context) {
  if (context->sdlContext != nullptr) {
    if (context->scaledProgram != 0) {
      ContextMakeCurrent(*context);
      glDeleteProgram(context->scaledProgram);
      glDeleteVertexArrays(1, &context->scaledVertexArray);
      glDeleteFramebuffers(1, &context->scaledFramebuffer);
      glDeleteSamplers(1, &context->scaledSampler);
      if (context->scaledTexture != 0) glDeleteTextures(1, &context->scaledTexture);
    }
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->sdlWindow), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context->sdlContext));
    t_current = nullptr;
  }
  *context = GlContext{};
}

void ContextMakeCurrent(const GlContext& context) {
  if (context.sdlContext != nullptr) {
    if (t_current == context.sdlContext) return;
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context.sdlWindow), static_cast<SDL_GLContext>(context.sdlContext));
    t_current = context.sdlContext;
    return;
  }
  Headless& h = TheHeadless();
  if (h.ok && t_current != h.context) {
    eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, h.context);
    t_current = h.context;
  }
}

namespace {

// A frame shown no sooner than one refresh period after the one before;
// a frame later than that starts the count again from itself, so that a
// slow stretch is never made up by a burst of frames.
void WaitForTurn(GlContext* context, SDL_Window* window) {
  if (context->refreshPeriod <= 0.0) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    const int rate = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    context->refreshPeriod = 1.0 / (rate > 0 ? rate : 60);
  }
  const auto seconds = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  double now = seconds();
  if (now < context->nextPresent) {
    std::this_thread::sleep_for(std::chrono::duration<double>(context->nextPresent - now));
    now = std::max(seconds(), context->nextPresent);
  }
  context->nextPresent = now - context->nextPresent > context->refreshPeriod ? now + context->refreshPeriod
                                                                              : context->nextPresent + context->refreshPeriod;
}

GLuint CompiledShader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The program of the scaled present: a rectangle over the viewport (four
// vertices of a strip, no attributes), the frame's top row at its top,
// each pixel the frame's texture sampled at its centre.
GLuint ScaledProgram() {
  static const char* const kVertex =
      "#version 330\n"
      "out vec2 frameAt;\n"
      "void main() {\n"
      "  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
      "  frameAt = vec2(corner.x, 1.0 - corner.y);\n"
      "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
      "}\n";
  static const char* const kFragment =
      "#version 330\n"
      "in vec2 frameAt;\n"
      "uniform sampler2D frame;\n"
      "out vec4 colour;\n"
      "void main() { colour = texture(frame, frameAt); }\n";
  const GLuint vertex = CompiledShader(GL_VERTEX_SHADER, kVertex);
  const GLuint fragment = CompiledShader(GL_FRAGMENT_SHADER, kFragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    glDeleteProgram(program);
    return 0;
  }
  return program;  // its sampler, a uniform, is 0 from the start: texture unit 0
}

// The frame scaled into `shown` (window rows from the bottom) with
// bilinear filtering, as glBlitFramebuffer with GL_LINEAR would, but at a
// fraction of its cost under llvmpipe: its blit samples the frame with
// vector gathers on its general path (four per eight pixels, most of a
// full screen's frame time), while one textured rectangle, sampled from a
// BGRA texture into a BGRA window without a depth buffer, runs on its
// 8-bit linear path. `frameTexture` is the frame's own texture when it is
// stored so, and it is drawn as it is; otherwise (0) the frame is first
// copied as it is into a texture of that layout (an unscaled blit). False
// when the objects cannot be made; the caller blits then.
bool ScaledPresent(GlContext* context, unsigned frameTexture, int width, int height, const RECT& shown, int outH) {
  if (context->scaledProgram == 0) {
    context->scaledProgram = ScaledProgram();
    if (context->scaledProgram == 0) return false;
    glGenVertexArrays(1, &context->scaledVertexArray);
    glCreateFramebuffers(1, &context->scaledFramebuffer);
    glCreateSamplers(1, &context->scaledSampler);
    glSamplerParameteri(context->scaledSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(context->scaledSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(context->scaledSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(context->scaledSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  GLint previousUnit = 0, previousTexture = 0, previousSampler = 0, previousProgram = 0, previousVertexArray = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glGetIntegerv(GL_SAMPLER_BINDING, &previousSampler);
  glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
  if (frameTexture == 0) {
    if (context->scaledWidth != width || context->scaledHeight != height) {
      if (context->scaledTexture != 0) glDeleteTextures(1, &context->scaledTexture);
      glGenTextures(1, &context->scaledTexture);
      glBindTexture(GL_TEXTURE_2D, context->scaledTexture);
      // Unsized GL_RGBA given as GL_BGRA bytes: Mesa stores it as BGRA, the
      // only layout its linear path samples.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glNamedFramebufferTexture(context->scaledFramebuffer, GL_COLOR_ATTACHMENT0, context->scaledTexture, 0);
      context->scaledWidth = width;
      context->scaledHeight = height;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context->scaledFramebuffer);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  }
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT);
  // What the device may have on (its enables and fill mode) is off for
  // the rectangle, and back as it was after it.
  for (GLenum off : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE}) glDisable(off);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(shown.left, outH - shown.bottom, shown.right - shown.left, shown.bottom - shown.top);
  glBindTexture(GL_TEXTURE_2D, frameTexture != 0 ? frameTexture : context->scaledTexture);
  glBindSampler(0, context->scaledSampler);
  glUseProgram(context->scaledProgram);
  glBindVertexArray(context->scaledVertexArray);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glPopAttrib();
  glBindVertexArray(static_cast<GLuint>(previousVertexArray));
  glUseProgram(static_cast<GLuint>(previousProgram));
  glBindSampler(0, static_cast<GLuint>(previousSampler));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  glActiveTexture(static_cast<GLenum>(previousUnit));
  return true;
}

}  // namespace

void ContextPresent(GlContext* context, unsigned readFramebuffer, unsigned frameTexture, int width, int height,
                    bool paced) {
  if (context->sdlContext == nullptr) return;
  SDL_Window* window = static_cast<SDL_Window*>(context->sdlWindow);
  // Set on change only: asking the driver every frame costs a round trip.
  // A driver without swap intervals refuses, and the swap does not wait;
  // some accept one and still do not wait, hence the timer below too.
  const int interval = paced ? 1 : 0;
  if (context->swapInterval != interval) {
    SDL_GL_SetSwapInterval(interval);
    context->swapInterval = interval;
  }
  // The frame fills the window as far as its proportions allow, black
  // beside it, whatever size the window has.
  const WindowPicture picture = SdlWindowPicture(window, width, height);
  const RECT shown = picture.inDrawable;
  const int outH = picture.drawableHeight;
  GLint previousRead = 0, previousDraw = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (!picture.Fills()) {
    // Only the bars beside the picture are cleared: the picture covers the
    // rest, and a full screen's pixels are what a software driver pays for.
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    const int outW = picture.drawableWidth;
    // Left, right, above and below the picture, in the window's rows
    // counted from its bottom.
    const GLint bars[4][4] = {{0, 0, shown.left, outH},
                              {shown.right, 0, outW - shown.right, outH},
                              {0, outH - shown.top, outW, shown.top},
                              {0, 0, outW, outH - shown.bottom}};
    for (const auto& bar : bars) {
      if (bar[2] <= 0 || bar[3] <= 0) continue;
      glScissor(bar[0], bar[1], bar[2], bar[3]);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], box[2], box[3]);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
  }
  // Row 0 of the frame is its top row; the window's row 0 is its bottom.
  // Unscaled, the blit is a copy; scaled, a textured rectangle is cheaper.
  const bool scaled = shown.right - shown.left != width || shown.bottom - shown.top != height;
  if (!scaled || !ScaledPresent(context, frameTexture, width, height, shown, outH)) {
    glBlitFramebuffer(0, 0, width, height, shown.left, outH - shown.top, shown.right, outH - shown.bottom,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  if (paced) WaitForTurn(context, window);
  SDL_GL_SwapWindow(window);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

bool MakeHeadlessContextCurrent() {
  if (!HeadlessContextAvailable()) return false;
  ContextMakeCurrent(GlContext{});
  return true;
}

}  // namespace platform::d3d8
