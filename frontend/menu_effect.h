// CMenuEffect and CMenuAnimation: the two kinds of motion built into the
// object model. An effect is a short transition of one object (slide,
// fade, move, appear, bounce) counted in frame updates and chosen by id
// from a 16-row table; every object may own an enter and an exit effect.
// An animation is an object of the program that steps through a range of
// frames of a shared frame list in seconds, once, looping or back and
// forth; scripts read its current frame and draw it themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/menu_object.h"
#include "script_vm/meex_image.h"

class CMenuEffect {
 public:
  enum Type : uint32_t { kSlide = 1, kFade = 4, kMove = 6, kAppear = 7, kBounce = 8 };
  static constexpr uint8_t kEntering = 1u << 0;
  static constexpr uint8_t kRunning = 1u << 1;

  explicit CMenuEffect(CMenuObject* target);
  virtual ~CMenuEffect() = default;

  // The table row of that id gives type and direction (no row: nothing
  // changes).
  void SetType(int32_t id, bool entering);
  void SetDelay(int16_t delay) { delay_ = delay; }
  // Step 0 or below counts as 1.
  void SetStep(int16_t step) { step_ = step > 0 ? step : 1; }
  bool IsRunning() const { return remaining_ != 0; }
  bool Start();
  void Stop();
  bool Step();

  uint32_t GetType() const { return type_; }
  int16_t GetRemaining() const { return remaining_; }
  int16_t GetDelayCounter() const { return delayCounter_; }
  int32_t GetOffsetX() const { return offsetX_; }
  int32_t GetOffsetY() const { return offsetY_; }

  // The screen size of slides and the appear effect: taken from the drawing
  // seam when the first effect is made after a reset.
  static void ResetScreenSize();
  static int32_t ScreenWidth();
  static int32_t ScreenHeight();

 private:
  bool StepOnce();

  uint32_t type_ = 0;
  int16_t delayCounter_ = 0;
  int16_t delay_ = 0;
  int16_t remaining_ = 0;
  int16_t duration_ = 60;
  int16_t step_ = 1;
  CMenuObject* target_ = nullptr;
  int32_t dx_ = 0, dy_ = 0;
  uint8_t flags_ = 0;
  int32_t offsetX_ = 0, offsetY_ = 0;
};

// A frame record: the frame's texture number and the top-left corner of
// its rectangle (the size is the animation's width and height).
struct MenuFrame {
  uint32_t texture = 0;
  uint32_t left = 0;
  uint32_t top = 0;
};

// The shared block of frame records: copying a handle adds a reference,
// and the block goes with its last one.
using RefHandle = std::shared_ptr<const std::vector<MenuFrame>>;

// Frame records shared between the animations that show them.
struct FrameList {
  uint32_t count = 0;
  RefHandle frames;

  // Reads a little-endian u32 count, then count 12-byte records, through
  // the platform's files into a new block. A short file or a count the
  // file cannot hold fails and leaves the list as it was.
  bool Read(int file);
};

class CMenuAnimation : public CMenuObject {
 public:
  explicit CMenuAnimation(const MeexImage::Animation& record);

  void SetSource(const CMenuAnimation& source);
  void SetRange(int32_t from, int32_t to);
  void Play(float totalSeconds, bool loop, bool pingPong);
  void PlayRange(int32_t from, int32_t to, float totalSeconds, bool loop, bool pingPong);
  void Stop() { playing_ = 0; }
  void SetFrame(int32_t n);
  bool Update(float seconds) override;
  // R0..R4 = texture, left, top, right, bottom of the current frame; false
  // (registers untouched) without frames.
  bool GetFrameInfo(float out[5]) const;
  int32_t GetCurrentFrame() const { return current_; }
  uint32_t GetFrameCount() const { return frameCount_; }
  bool IsPlaying() const { return playing_ != 0; }

  // Where the animation is and how it plays on: enough to carry on later
  // exactly as from the moment it was saved.
  struct PlayState {
    uint32_t options;  // bit 0 playing, bit 1 loop, bit 2 ping-pong
    float frameTime;
    float timeLeft;
    int32_t direction;
    int32_t current;
    int32_t first;
    int32_t last;
    int32_t span;
  };
  void SavePlayState(PlayState* out) const;
  void RestorePlayState(const PlayState& state);

 private:
  uint32_t frameCount_ = 0;
  uint32_t spare_ = 0;
  FrameList frames_;
  uint8_t playing_ = 0, loop_ = 0, pingPong_ = 0;
  float frameTime_ = 0.0f;
  float timeLeft_ = 0.0f;
  int32_t direction_ = 1;
  int32_t current_ = 0, first_ = 0, last_ = 0;
  int32_t span_ = 0;
};
