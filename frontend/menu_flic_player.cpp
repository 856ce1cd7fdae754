// The movie player widget: its script methods, its frame step in seconds,
// and the conversion of the movie into its texture's raster before the
// base draw.
#include "frontend/menu_flic_player.h"

#include <cstdio>
#include <new>

#include "base/data_report.h"
#include "frontend/flic_preload.h"
#include "script_vm/menu_interpreter.h"
#include "base/engine_platform_seam.h"
#include "base/platform.h"
#include "frontend/widget_methods.h"

CMenuFlicPlayer::CMenuFlicPlayer() = default;

CMenuFlicPlayer::~CMenuFlicPlayer() = default;

CMenuItem* CreateFlicPlayer() { return new (std::nothrow) CMenuFlicPlayer(); }

int32_t FlicPlayerFunctions(CMenuInterpreter&, int32_t function) {
  if (function == 1) FlicPreloadMovies();
  return 1;
}

namespace {

constexpr char kShowsNothing[] = "its movie shows nothing";

}  // namespace

// The movie the script asked for, or its failure named as the preloaded
// movies' are.
void CMenuFlicPlayer::OpenMovie(const char* path, float period) {
  if (movie_.Open(path, period)) {
    path_ = path;
    endReported_ = false;
    return;
  }
  const char* detail = nullptr;
  const DataProblem problem = movie_.OpenFailureProblem(path, &detail);
  ReportDataProblem(path, problem, detail, kShowsNothing);
}

void CMenuFlicPlayer::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  switch (n) {
    case FLICPLAYER_OPEN_MOVIE: {
      const char* name = vm->GetOperandText(0);
      if (name == nullptr) break;
      char path[300];
      std::snprintf(path, sizeof path, "movies\\%s.flc", name);
      OpenMovie(path, FlicMovie::kDefaultPeriod);
      break;
    }
    case FLICPLAYER_OPEN_FILE: {
      const char* path = vm->GetOperandText(0);
      if (path != nullptr) OpenMovie(path, vm->GetRegister(1));
      break;
    }
    case FLICPLAYER_PLAY: movie_.Play(vm->GetRegister(1) == 1.0f); break;
    case FLICPLAYER_PAUSE: movie_.Pause(); break;
    case FLICPLAYER_RESUME: movie_.Resume(); break;
    case FLICPLAYER_STOP: movie_.Stop(); break;
    case FLICPLAYER_GET_FRAME_COUNT: vm->SetRegister(1, static_cast<float>(movie_.GetFrameCount())); break;
    case FLICPLAYER_GET_CURRENT_FRAME: vm->SetRegister(1, static_cast<float>(movie_.GetCurrentFrame())); break;
    default: break;
  }
}

bool CMenuFlicPlayer::Update(float seconds) {
  movie_.Advance(seconds);
  // A movie that stops short of its frame count is damaged: named once;
  // it stays on its last good frame and its page closes as ever.
  if (movie_.EndedEarly() && !endReported_) {
    endReported_ = true;
    ReportDataProblem(path_.c_str(), DataProblem::kCutShort, "it ends before its last frame",
                      "it stops on the last frame it holds");
  }
  return CMenuObject::Update(seconds);
}

bool CMenuFlicPlayer::FireEvent(uint32_t n) {
  if (n == kEventFrame) return Update(g_menuFrameTime);
  if (n != kEventDraw) return CMenuObject::FireEvent(n);
  CMenuInterpreter* vm = g_currentInterpreter;
  MenuTextureRecord* record =
      vm != nullptr && textureId_ != -1 ? vm->GetTextureRecord(static_cast<uint32_t>(textureId_)) : nullptr;
  if (record != nullptr) {
    if (record->handle == nullptr && g_platform != nullptr && record->name != nullptr)
      record->handle = g_platform->FindTexture(record->name, -1);
    CPlatformTexture* texture = static_cast<CPlatformTexture*>(record->handle);
    Raster* raster = texture != nullptr && g_enginePlatformSeam.engineRaster != nullptr
                         ? g_enginePlatformSeam.engineRaster(texture)
                         : nullptr;
    if (raster != nullptr) movie_.ConvertInto(raster);
  }
  CMenuObject::FireEvent(kEventDraw);
  return true;
}
