// CMenuEffect (the 16-row effect table, start, stop and the frame-counted
// step) and CMenuAnimation (frame ranges played in seconds).
#include "frontend/menu_effect.h"

#include <cmath>
#include <cstring>

#include "frontend/menu_draw_seam.h"
#include "base/float_convert.h"
#include "base/platform.h"

namespace {

struct EffectRow {
  uint32_t type;
  int16_t dx, dy;
  uint32_t id;
};

constexpr EffectRow kEffectTable[16] = {
    {1, 1, 0, 0},  {1, -1, 0, 1}, {1, 0, -1, 2},  {1, 0, 1, 3},  {1, 1, -1, 4},  {1, -1, -1, 5},
    {1, 1, 1, 6},  {1, -1, 1, 7}, {4, 1, 0, 8},   {4, -1, 0, 9}, {7, 0, 0, 10},  {6, 0, 0, 11},
    {8, 1, 0, 12}, {8, -1, 0, 13}, {8, 0, -1, 14}, {8, 0, 1, 15},
};

// -1 in both means not measured yet. The sizes are shared by the effects: a constructor that finds
// them unset asks the draw seam, and later ones reuse them until ResetScreenSize is called.
int32_t g_screenWidth = -1;
int32_t g_screenHeight = -1;

constexpr float kOutOfSight = 999999.9f;

}  // namespace

void CMenuEffect::ResetScreenSize() {
  g_screenWidth = -1;
  g_screenHeight = -1;
}

int32_t CMenuEffect::ScreenWidth() { return g_screenWidth; }
int32_t CMenuEffect::ScreenHeight() { return g_screenHeight; }

CMenuEffect::CMenuEffect(CMenuObject* target) : target_(target) {
  if (g_screenWidth == -1 && g_screenHeight == -1) GetMenuDrawSeam()->GetTargetSize(&g_screenWidth, &g_screenHeight);
}

void CMenuEffect::SetType(int32_t id, bool entering) {
  for (const EffectRow& row : kEffectTable) {
    // Compared as 64-bit values so that a negative id matches no row. An unknown id leaves the
    // effect as it was.
    if (static_cast<int64_t>(row.id) != id) continue;
    type_ = row.type;
    dx_ = row.dx;
    dy_ = row.dy;
    flags_ = entering ? (flags_ | kEntering) : (flags_ & ~kEntering);
    return;
  }
}

bool CMenuEffect::Start() {
  flags_ |= kRunning;
  delayCounter_ = delay_;
  // The extra one lets the first step show the start of the movement: with duration_ 10 and step_
  // 1, t runs from 10 down to 0, which makes eleven steps.
  remaining_ = static_cast<int16_t>(duration_ + 1);
  if (target_ != nullptr) {
    target_->UpdateRenderPosition();
    if (type_ != kFade) target_->renderAlpha_ = 1.0f;
    if (type_ == kAppear) target_->renderX_ = target_->x_ + static_cast<float>(g_screenWidth) + 100.0f;
    if (type_ == kBounce) {
      uint16_t direction = 2;
      if (dx_ == 1) direction = 4;
      else if (dx_ == -1) direction = 3;
      else if (dy_ == 1) direction = 1;
      target_->StartBounce(direction);
    }
  }
  return Step();
}

void CMenuEffect::Stop() {
  remaining_ = 0;
  flags_ &= ~kRunning;
}

bool CMenuEffect::Step() {
  if ((flags_ & kRunning) == 0) return false;
  // A negative delay catches up, one step per missing frame.
  while (delayCounter_ < 0) {
    // StepOnce waits on a positive delay, so these steps do move the effect. A delay_ of -3 runs
    // three extra steps and then the usual one, four in the first call.
    ++delayCounter_;
    StepOnce();
  }
  return StepOnce();
}

bool CMenuEffect::StepOnce() {
  if ((flags_ & kRunning) == 0) return false;
  const bool entering = (flags_ & kEntering) != 0;
  // While the delay runs, an entering slide, move or fade is kept out of view; a leaving target
  // stays as it is until its steps begin.
  if (delayCounter_ > 0) {
    --delayCounter_;
    if (entering && target_ != nullptr) {
      if (type_ == kSlide || type_ == kMove) target_->SetRenderPosition(kOutOfSight, kOutOfSight);
      else if (type_ == kFade) target_->renderAlpha_ = 0.0f;
    }
    return true;
  }
  // The last step does not clear kRunning, so a finished effect that is stepped again lands here,
  // and a target that has slid, moved or faded out is kept hidden.
  if (remaining_ == 0) {
    if (!entering && target_ != nullptr) {
      if (type_ == kSlide || type_ == kMove) target_->SetRenderPosition(kOutOfSight, kOutOfSight);
      else if (type_ == kFade) target_->renderAlpha_ = 0.0f;
    }
    return false;
  }
  if (target_ == nullptr) return false;
  CMenuObject& o = *target_;
  const int32_t t = remaining_ - step_ > 0 ? remaining_ - step_ : 0;
  const float tf = static_cast<float>(t);
  const float duration = static_cast<float>(duration_);
  const float w = static_cast<float>(g_screenWidth) + 10.0f;
  const float h = static_cast<float>(g_screenHeight) + 50.0f;
  switch (type_) {
    // With duration_ 10 and a screen 640 wide, w is 650. Entering with dx_ 1, the offset is -650
    // at t 10, -325 at t 5 and 0 at t 0; leaving, it goes 0, 325, 650. A vertical direction clears
    // offsetX_, so rows with both dx and dy slide vertically.
    case kSlide: {
      offsetX_ = offsetY_ = 0;
      if (entering) {
        if (dx_ == -1) offsetX_ = TruncateToInt32(tf * w / duration);
        else if (dx_ == 1) offsetX_ = -TruncateToInt32(tf * w / duration);
        if (dy_ == -1 || dy_ == 1) {
          offsetY_ = TruncateToInt32(tf * h / duration);
          if (dy_ == 1) offsetY_ = -offsetY_;
          offsetX_ = 0;
        }
      } else {
        if (dx_ == -1) offsetX_ = TruncateToInt32(tf * w / duration - w);
        else if (dx_ == 1) offsetX_ = TruncateToInt32(w - tf * w / duration);
        if (dy_ == -1) {
          offsetY_ = TruncateToInt32(tf * h / duration - h);
          offsetX_ = 0;
        } else if (dy_ == 1) {
          offsetY_ = TruncateToInt32(h - tf * h / duration);
          offsetX_ = 0;
        }
      }
      o.SetRenderPosition(o.originX_ + o.x_ + static_cast<float>(offsetX_), o.originY_ + o.y_ + static_cast<float>(offsetY_));
      break;
    }
    // With dx_ 1 the alpha rises from 0 at t 10 of 10 to 1 at t 0; otherwise it falls from 1 to 0.
    case kFade: o.renderAlpha_ = dx_ == 1 ? (duration - tf) / duration : tf / duration; break;
    case kMove: {
      const float dx = static_cast<float>(dx_), dy = static_cast<float>(dy_);
      if (entering) {
        if (t != 0)
          o.SetRenderPosition(o.originX_ + o.x_ + (dx - o.x_) / duration * static_cast<float>(step_),
                              o.originY_ + o.y_ + (dy - o.y_) / duration * static_cast<float>(step_));
        else
          o.SetRenderPosition(dx, dy);
      } else {
        if (t != 0) o.SetRenderPosition(o.originX_ + o.x_ + (dx - o.x_) / tf, o.originY_ + o.y_ + (dy - o.y_) / tf);
        else o.SetRenderPosition(o.originX_ + o.x_ + dx, o.originY_ + o.y_ + dy);
      }
      break;
    }
    case kAppear:
      // The last step passes through here too, so the target is made visible after the switch and
      // not before it.
      if (entering) o.SetFlags(kFlagVisible, false);
      break;
    default: break;
  }
  remaining_ = static_cast<int16_t>(remaining_ - step_);
  if (remaining_ > 0) return true;
  remaining_ = 0;
  if (type_ == kAppear) o.SetFlags(kFlagVisible, true);
  return false;
}

// ---- animations ----

CMenuAnimation::CMenuAnimation(const MeexImage::Animation& record) {
  auto frames = std::make_shared<std::vector<MenuFrame>>();
  for (const MeexImage::Frame& f : record.frames) {
    MenuFrame frame;
    std::memcpy(&frame.texture, f.record, 4);
    std::memcpy(&frame.left, f.record + 4, 4);
    std::memcpy(&frame.top, f.record + 8, 4);
    frames->push_back(frame);
  }
  frameCount_ = static_cast<uint32_t>(frames->size());
  frames_.count = frameCount_;
  frames_.frames = std::move(frames);
  width_ = static_cast<float>(record.width);
  height_ = static_cast<float>(record.height);
  // The file holds no play state: the whole list is the range, stopped
  // (an animation without frames has an empty range).
  if (frameCount_ > 0) SetRange(0, static_cast<int32_t>(frameCount_) - 1);
  current_ = 0;
  direction_ = 1;
}

void CMenuAnimation::SetSource(const CMenuAnimation& source) {
  frameCount_ = source.frameCount_;
  width_ = source.width_;
  height_ = source.height_;
  // Copies the handle, so both animations share one block of frames. The play flags and the timing
  // are left as they are.
  frames_ = source.frames_;
  spare_ = 0;
  SetRange(0, static_cast<int32_t>(frameCount_) - 1);
}

void CMenuAnimation::SetRange(int32_t from, int32_t to) {
  if (from <= to) {
    direction_ = 1;
    first_ = from;
    last_ = to;
  } else {
    // The ends are stored in ascending order because Update takes first_ as the lower bound. From
    // 5 to 2 gives first_ 2, last_ 5, span_ 4 and direction_ -1, starting on frame 5.
    direction_ = -1;
    first_ = to;
    last_ = from;
  }
  span_ = static_cast<int32_t>(static_cast<int64_t>(last_) - first_ + 1);
  current_ = from;
}

void CMenuAnimation::Play(float totalSeconds, bool loop, bool pingPong) {
  playing_ = 1;
  loop_ = loop;
  pingPong_ = pingPong;
  // The total is shared out over the range: 2 seconds over 8 frames give 0.25 each. current_ is
  // not reset, so playing goes on from the present frame.
  frameTime_ = totalSeconds / static_cast<float>(span_);
  timeLeft_ = frameTime_;
  direction_ = 1;
}

void CMenuAnimation::PlayRange(int32_t from, int32_t to, float totalSeconds, bool loop, bool pingPong) {
  SetRange(from, to);
  Play(totalSeconds, loop, pingPong);
}

void CMenuAnimation::SetFrame(int32_t n) {
  if (frameCount_ == 0) return;
  current_ = n < 0 ? 0 : (n > static_cast<int32_t>(frameCount_) - 1 ? static_cast<int32_t>(frameCount_) - 1 : n);
}

bool CMenuAnimation::Update(float seconds) {
  if (playing_ && frameTime_ > 0.0f) {
    // With frameTime_ 0.25 and 0.1 left, a step of 0.4 leaves -0.3; two turns of the loop bring it
    // to 0.2 and advance two frames.
    timeLeft_ -= seconds;
    // However long the step, at most two spans and two frames are caught
    // up per update.
    int64_t budget = 2 * static_cast<int64_t>(span_) + 2;
    while (timeLeft_ < 0.0f && budget-- > 0) {
      timeLeft_ += frameTime_;
      current_ += direction_;
      if (current_ > last_) {
        current_ = last_;
        // Ping-pong takes precedence over looping and does not stop by itself. The end frame is
        // clamped and kept for a second period, so a range of 0 to 3 runs 0, 1, 2, 3, 3, 2.
        if (pingPong_) direction_ = -direction_;
        else if (loop_) current_ = first_;
        else playing_ = 0;
      } else if (current_ < first_) {
        current_ = first_;
        if (pingPong_) direction_ = -direction_;
        else if (loop_) current_ = last_;
        else playing_ = 0;
      }
      if (!playing_) break;
    }
    // Time still owed after the budget or a stop is dropped, and the frame gets a full period.
    if (timeLeft_ < 0.0f) timeLeft_ = frameTime_;
  }
  return CMenuObject::Update(seconds);
}

void CMenuAnimation::SavePlayState(PlayState* out) const {
  if (out == nullptr) return;
  // RestorePlayState reads the same three bits. The frames are not part of the state, so it suits
  // an animation with the same list.
  out->options = (playing_ != 0 ? 1u : 0u) | (loop_ != 0 ? 2u : 0u) | (pingPong_ != 0 ? 4u : 0u);
  out->frameTime = frameTime_;
  out->timeLeft = timeLeft_;
  out->direction = direction_;
  out->current = current_;
  out->first = first_;
  out->last = last_;
  out->span = span_;
}

void CMenuAnimation::RestorePlayState(const PlayState& state) {
  playing_ = (state.options & 1u) != 0 ? 1 : 0;
  loop_ = (state.options & 2u) != 0 ? 1 : 0;
  pingPong_ = (state.options & 4u) != 0 ? 1 : 0;
  frameTime_ = state.frameTime;
  timeLeft_ = state.timeLeft;
  direction_ = state.direction;
  current_ = state.current;
  first_ = state.first;
  last_ = state.last;
  span_ = state.span;
}

bool CMenuAnimation::GetFrameInfo(float out[5]) const {
  if (frames_.frames == nullptr || frames_.frames->empty()) return false;
  const int32_t last = static_cast<int32_t>(frames_.frames->size()) - 1;
  // current_ may come from a restored state, which is not checked against the list, so it is
  // clamped before it is used as an index.
  const int32_t i = current_ < 0 ? 0 : (current_ > last ? last : current_);
  const MenuFrame& f = (*frames_.frames)[static_cast<size_t>(i)];
  out[0] = static_cast<float>(f.texture);
  out[1] = static_cast<float>(f.left);
  out[2] = static_cast<float>(f.top);
  // The frames share the animation's size, so the right and bottom edges are computed: left 64
  // with width_ 32 gives 96. The sum is made in 64 bits so that a large left does not overflow.
  out[3] = static_cast<float>(static_cast<int64_t>(f.left) + TruncateToInt32(width_));
  out[4] = static_cast<float>(static_cast<int64_t>(f.top) + TruncateToInt32(height_));
  return true;
}

namespace {
uint32_t ReadU32(const uint8_t* p) {
  // Reads little-endian whatever the host's order: bytes 1, 2, 0, 0 give 513. Widening before the
  // shift keeps a top byte of 128 or more out of a signed int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

bool FrameList::Read(int file) {
  if (g_platform == nullptr || file == 0) return false;
  uint8_t word[4];
  if (g_platform->ReadFile(word, 1, 4, file) != 4) return false;
  const uint32_t n = ReadU32(word);
  // The records come one at a time so that a count the file cannot hold
  // never reserves memory for it.
  auto block = std::make_shared<std::vector<MenuFrame>>();
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t record[12];
    if (g_platform->ReadFile(record, 1, 12, file) != 12) return false;
    block->push_back(MenuFrame{ReadU32(record), ReadU32(record + 4), ReadU32(record + 8)});
  }
  // Both members are assigned after the last record has been read, so a short file returns false
  // and leaves the former list in place.
  count = n;
  frames = std::move(block);
  return true;
}
