// The OpenGL context a device draws with: the SDL window's own when a
// display is present, otherwise the process's one headless context from
// EGL's surfaceless platform (made once, kept for the life of the process).
#pragma once

namespace platform::d3d8 {

struct GlContext {
  void* sdlWindow = nullptr;   // SDL_Window* when drawing into a window
  void* sdlContext = nullptr;  // SDL_GLContext, owned
};

// Creates the headless context on first use. False, with one line on
// standard error the first time, when EGL or GL cannot give one.
bool HeadlessContextAvailable();

// A context for the device on `window` (an SDL window made for OpenGL, or
// null for headless). Makes it current.
bool ContextCreate(void* sdlWindow, GlContext* context);
void ContextDestroy(GlContext* context);
void ContextMakeCurrent(const GlContext& context);
// Shows the frame in the window: the back buffer's FBO is blitted with the
// rows flipped (row 0 is the top), then swapped. Nothing when headless.
void ContextPresent(const GlContext& context, unsigned readFramebuffer, int width, int height, int swapInterval);

}  // namespace platform::d3d8
