// Property fades: one table of 38 records shared by all objects, each
// moving one object's colour, position, size or texture rectangle toward
// targets by a step per frame update of that object.
#include <cmath>
#include <cstdlib>

#include "frontend/menu_object.h"

class MenuFadeAccess {
 public:
  static bool StepRecord(CMenuObject* o, uint32_t kind, const int32_t* t, int32_t step);
  static void FinishRecord(CMenuObject* o, uint32_t kind, const int32_t* t);
};

namespace {

constexpr int kFadeCount = 38;

struct FadeRecord {
  uint32_t kind = 0;  // 0 free, 1 colour, 2 move, 3 size, 4 texture rectangle
  CMenuObject* object = nullptr;
  int32_t targets[4] = {};
  uint32_t spare = 0;
  int32_t step = 0;
};

FadeRecord g_fades[kFadeCount];
// Records in use: most frames have none, and every object's update asks.
int g_inUse = 0;

// Moves a value toward its target by at most step; true once it is there.
template <typename T>
bool Toward(T* value, T target, T step) {
  if (*value < target) *value = *value + step < target ? *value + step : target;
  else if (*value > target) *value = *value - step > target ? *value - step : target;
  return *value == target;
}

// Moves a pair toward its targets along the line between them.
bool TowardPair(float* a, float* b, float ta, float tb, float step) {
  const float da = ta - *a, db = tb - *b;
  if (da == 0.0f && db == 0.0f) return true;
  const float sum = std::fabs(da) + std::fabs(db);
  if (!(sum > 0.0f) || std::isinf(sum)) {
    // Not a number or unbounded: land on the targets.
    *a = ta;
    *b = tb;
    return true;
  }
  const bool ra = Toward(a, ta, step * std::fabs(da) / sum);
  const bool rb = Toward(b, tb, step * std::fabs(db) / sum);
  return ra && rb;
}

}  // namespace

bool MenuFadeAccess::StepRecord(CMenuObject* o, uint32_t kind, const int32_t* t, int32_t step) {
  switch (kind) {
    case 1: {
      uint8_t* channel[4] = {&o->red_, &o->green_, &o->blue_, &o->alpha_};
      bool done = true;
      for (int i = 0; i < 4; ++i) {
        int32_t target = t[i] & 0xFFFF;
        target = target < 0 ? 0 : (target > 255 ? 255 : target);
        int32_t v = *channel[i];
        done = Toward(&v, target, step) && done;
        *channel[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      return done;
    }
    case 2: return TowardPair(&o->x_, &o->y_, static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(step));
    case 3:
      return TowardPair(&o->width_, &o->height_, static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(step));
    case 4: {
      float* uv[4] = {&o->u1_, &o->v1_, &o->u2_, &o->v2_};
      bool done = true;
      for (int i = 0; i < 4; ++i) {
        int64_t v = static_cast<int64_t>(std::trunc(std::isfinite(*uv[i]) ? *uv[i] : 0.0f));
        done = Toward<int64_t>(&v, t[i], step) && done;
        *uv[i] = static_cast<float>(v);
      }
      return done;
    }
    default: return false;
  }
}

void MenuFadeAccess::FinishRecord(CMenuObject* o, uint32_t kind, const int32_t* t) {
  switch (kind) {
    case 1: {
      // The same targets a step would clamp to.
      uint8_t* channel[4] = {&o->red_, &o->green_, &o->blue_, &o->alpha_};
      for (int i = 0; i < 4; ++i) {
        const int32_t target = t[i] & 0xFFFF;
        *channel[i] = static_cast<uint8_t>(target > 255 ? 255 : target);
      }
      break;
    }
    case 2:
      o->x_ = static_cast<float>(t[0]);
      o->y_ = static_cast<float>(t[1]);
      break;
    case 3:
      o->width_ = static_cast<float>(t[0]);
      o->height_ = static_cast<float>(t[1]);
      break;
    case 4:
      o->u1_ = static_cast<float>(t[0]);
      o->v1_ = static_cast<float>(t[1]);
      o->u2_ = static_cast<float>(t[2]);
      o->v2_ = static_cast<float>(t[3]);
      break;
    default: break;
  }
}

namespace MenuFades {

void Start(CMenuObject* object, uint32_t kind, const int32_t targets[4], int32_t step) {
  if (object == nullptr || kind == 0) return;
  for (FadeRecord& f : g_fades) {
    if (f.kind != 0) continue;
    f.kind = kind;
    f.object = object;
    for (int i = 0; i < 4; ++i) f.targets[i] = targets[i];
    f.step = step;
    ++g_inUse;
    return;
  }
}

void Stop(CMenuObject* object) {
  if (g_inUse == 0) return;
  for (FadeRecord& f : g_fades)
    if (f.kind != 0 && f.object == object) {
      f = FadeRecord();
      --g_inUse;
    }
}

void Step(CMenuObject* object) {
  if (g_inUse == 0) return;
  for (FadeRecord& f : g_fades)
    if (f.kind != 0 && f.object == object && MenuFadeAccess::StepRecord(object, f.kind, f.targets, f.step)) {
      f = FadeRecord();
      --g_inUse;
    }
}

void Finish(CMenuObject* object) {
  if (g_inUse == 0) return;
  for (FadeRecord& f : g_fades)
    if (f.kind != 0 && f.object == object) {
      MenuFadeAccess::FinishRecord(object, f.kind, f.targets);
      f = FadeRecord();
      --g_inUse;
    }
}

int CountFor(const CMenuObject* object) {
  int n = 0;
  for (const FadeRecord& f : g_fades) n += f.kind != 0 && (object == nullptr || f.object == object);
  return n;
}

void Reset() {
  for (FadeRecord& f : g_fades) f = FadeRecord();
  g_inUse = 0;
}

}  // namespace MenuFades
