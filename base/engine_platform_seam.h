// What only the engine-backed platform (in the shell, above everything)
// can do for the code beneath it: show a camera's raster in the main
// window, wrap an engine texture as a platform texture and find the engine
// raster behind one. The shell fills this one table when its platform
// opens the engine; every caller below (the camera manager, the town's
// views, the front end) goes through it, so none of them includes a shell
// header. An empty entry means "no engine-backed platform": the call does
// nothing and answers false/null.
#pragma once

struct Camera;
struct Raster;
struct Texture;
class CPlatformTexture;

struct EnginePlatformSeam {
  // The camera's raster to the main window; vsync waits for the retrace.
  bool (*showRaster)(Camera* camera, bool vsync) = nullptr;
  // A platform texture over an engine texture, listed nowhere; it takes
  // over the caller's reference, and deleting it drops that reference
  // (destroying texture and raster when it was the last).
  CPlatformTexture* (*wrapEngineTexture)(Texture* texture) = nullptr;
  // The engine raster behind a platform texture, or null when the texture
  // is not engine-backed (the movie player writes its frames into it).
  Raster* (*engineRaster)(CPlatformTexture* texture) = nullptr;
};

extern EnginePlatformSeam g_enginePlatformSeam;
