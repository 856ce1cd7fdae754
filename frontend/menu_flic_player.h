// CMenuFlicPlayer ("FLICPLAYER"): plays a FLIC movie as the texture of a
// menu object. Every frame update steps the movie by the front end's frame
// time (in seconds, unlike the other widgets); every draw converts the
// current frame into the raster of the object's own texture, when that is
// an engine-backed texture, and then draws the object as the base does.
// "FLICPLAYER" is also a native library whose function 1 preloads the
// game's eight movies.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/flic_movie.h"
#include "frontend/menu_object.h"

class CMenuFlicPlayer : public CMenuObject {
 public:
  CMenuFlicPlayer();
  ~CMenuFlicPlayer() override;

  bool FireEvent(uint32_t n) override;
  bool Update(float seconds) override;
  void CallMethod(int32_t n) override;

  FlicMovie& GetMovie() { return movie_; }

 private:
  void OpenMovie(const char* path, float period);

  FlicMovie movie_{FlicMovie::kPlayerWindowBytes};
  std::string path_;  // of the open movie, as the script named it
  bool endReported_ = false;
};

// The "FLICPLAYER" factory and library (function 1: FlicPreloadMovies;
// every function answers 1).
CMenuItem* CreateFlicPlayer();
class CMenuInterpreter;
int32_t FlicPlayerFunctions(CMenuInterpreter& interpreter, int32_t function);
