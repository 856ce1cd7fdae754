// The OpenGL context a device draws with: the SDL window's own when the
// process draws into its window, otherwise the process's one headless
// context from EGL's surfaceless platform (made once, kept for the life of
// the process).
//
// Which of the two is chosen once, before any context exists: an X server
// refuses a window's context once the headless one has been made, so a
// process never mixes them and never falls back from one to the other.
#pragma once

namespace platform::d3d8 {

struct GlContext {
  void* sdlWindow = nullptr;   // SDL_Window* when drawing into a window
  void* sdlContext = nullptr;  // SDL_GLContext, owned
  int swapInterval = -2;       // the one last set on the window (-2: none yet)
  double refreshPeriod = 0.0;  // seconds a frame of the window's display (0: not asked yet)
  double nextPresent = 0.0;    // steady-clock seconds before which no paced frame is shown
  // The scaled present's own objects (context.cpp ScaledPresent), made on
  // the first scaled frame: the program that draws the frame as one
  // textured rectangle and its sampler, and the BGRA texture a frame not
  // stored so is copied into first (made on the first such frame).
  unsigned scaledTexture = 0, scaledFramebuffer = 0, scaledProgram = 0, scaledVertexArray = 0, scaledSampler = 0;
  int scaledWidth = 0, scaledHeight = 0;
};

// Chooses, on the first call, how the process draws: into its window when
// `sdlWindow` is an SDL window made for OpenGL, else off-screen (the
// headless context is made then). Later calls keep the first choice. False,
// with one line on standard error, when drawing off-screen was chosen and
// the headless context cannot be had.
bool ChooseDrawing(void* sdlWindow);
// True once the process has chosen to draw into its window.
bool DrawsIntoWindow();

// Creates the headless context on first use (choosing off-screen drawing
// when nothing was chosen yet). False, with one line on standard error the
// first time, when EGL or GL cannot give one or the process draws into its
// window.
bool HeadlessContextAvailable();

// A context for the device on `sdlWindow` (an SDL window made for OpenGL,
// or anything else for headless), as the process's choice says (the first
// device makes the choice). Makes it current. False, with one line on
// standard error naming the cause, when the window's context is refused
// or the window and the choice disagree.
bool ContextCreate(void* sdlWindow, GlContext* context);
void ContextDestroy(GlContext* context);
void ContextMakeCurrent(const GlContext& context);
// Shows the frame in the window: the back buffer's FBO is blitted with the
// rows flipped (row 0 is the top), then swapped. Scaled, the frame is
// drawn as a textured rectangle instead: `frameTexture` is the back
// buffer's texture when it is stored as BGRA bytes (it is sampled as it
// is), 0 when not (it is copied into such a texture first). With `paced`
// no two frames are shown closer together than the display's refresh
// period (its reported rate, 60 Hz when it reports none): the swap waits
// for the refresh where the driver offers a swap interval, and a frame
// that comes early anyway waits for its turn. Nothing when headless.
void ContextPresent(GlContext* context, unsigned readFramebuffer, unsigned frameTexture, int width, int height,
                    bool paced);

}  // namespace platform::d3d8
