// Input playback for the launcher: a text file of input events, one a
// line, each for a frame (from 1, never decreasing):
//
//   F move X Y     the cursor to (X 0..1023, Y 0..767); the mouse moves by
//                  the difference
//   F down B       mouse button B (0 left, 1 right, 2 middle) goes down
//   F up B         ... and up
//   F key NAME     the key NAME (as SDL names keys) down before frame F,
//                  up before frame F + 1
//   F text CHARS   the rest of the line (UTF-8) typed
//   F quit         the window is closed
//
// Blank lines and lines starting with '#' are skipped; anything else is
// malformed and named with its line. Frame F's events go in, in file
// order, before the message drain of the pass that runs frame F, through
// the one entry point an arriving event takes in the platform layer,
// which also sets the input devices' key and mouse state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlaybackEvent {
  enum Kind { kMove, kDown, kUp, kKey, kText, kQuit };
  uint64_t frame = 0;
  Kind kind = kQuit;
  int32_t x = 0;      // move
  int32_t y = 0;      // move
  int32_t button = 0;  // down, up
  int32_t scancode = 0;  // key
  std::string text;   // text
};

// False with "LINE: reason" in *error for the first malformed line.
bool ParsePlayback(const std::string& contents, std::vector<PlaybackEvent>* events, std::string* error);

// Feeds the events of one frame; keys pressed for the previous frame are
// let go first.
class PlaybackFeeder {
 public:
  explicit PlaybackFeeder(std::vector<PlaybackEvent> events) : events_(std::move(events)) {}
  void FeedFrame(uint64_t frame);

 private:
  std::vector<PlaybackEvent> events_;
  size_t next_ = 0;
  std::vector<int32_t> held_;
  int32_t cursorX_ = 512;
  int32_t cursorY_ = 350;
};
