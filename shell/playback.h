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
//   F click NAME   the cursor to the centre of the object PAGE@OBJECT
//                  before frame F, button 0 down before F + 1 and up before
//                  F + 2; the run fails unless the front end's hit test at
//                  that point answers the object
//   F clickif NAME the same, or nothing when the object is not shown
//                  (hidden, or not what the hit test answers at its centre)
//   F shot FILE    a screenshot after frame F (FILE relative to the folder
//                  the program started in)
//
// Blank lines and lines starting with '#' are skipped; anything else is
// malformed and named with its line. Frame F's events go in, in file
// order, before the message drain of the pass that runs frame F, through
// the one entry point an arriving event takes in the platform layer,
// which also sets the input devices' key and mouse state. A line that
// cannot be carried out when its frame comes (no such object, the object
// not hit) stops the feeding with "LINE: reason".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PlaybackEvent {
  enum Kind { kMove, kDown, kUp, kKey, kText, kQuit, kClick, kClickIf, kShot };
  uint64_t frame = 0;
  Kind kind = kQuit;
  int32_t x = 0;      // move
  int32_t y = 0;      // move
  int32_t button = 0;  // down, up
  int32_t scancode = 0;  // key
  std::string text;   // text; the object of click and clickif; the file of shot
  uint64_t line = 0;  // in the file, for messages
};

// False with "LINE: reason" in *error for the first malformed line.
bool ParsePlayback(const std::string& contents, std::vector<PlaybackEvent>* events, std::string* error);

// Feeds the events of one frame; keys pressed for the previous frame are
// let go first. False with "LINE: reason" in *error when a line cannot be
// carried out.
class PlaybackFeeder {
 public:
  explicit PlaybackFeeder(std::vector<PlaybackEvent> events) : events_(std::move(events)) {}
  bool FeedFrame(uint64_t frame, std::string* error);
  // The files of the "shot" lines of a frame, with their lines.
  std::vector<const PlaybackEvent*> ShotsAfter(uint64_t frame) const;

 private:
  bool Click(const PlaybackEvent& e, uint64_t frame, std::string* error);
  void Button(bool down);

  std::vector<PlaybackEvent> events_;
  size_t next_ = 0;
  std::vector<std::pair<uint64_t, bool>> buttons_;  // clicks' presses to come: frame, down
  std::vector<int32_t> held_;
  int32_t cursorX_ = 512;
  int32_t cursorY_ = 350;
};
