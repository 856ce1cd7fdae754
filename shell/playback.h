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
//   F shelf N      the pointer to the vertex mean of the shop's click
//                  polygon of id N before frame F, button 0 down before
//                  F + 2 and up before F + 3 (the shop view must be what a
//                  click there reaches, and the polygon what the shop
//                  finds there)
//   F place N      the same at the vertex mean of "AdultCustomerPoly<N>"
//   F serve        once a customer waits (within 20 s): a click on the
//                  shelf of the lowest waiting place's wish, then, once the
//                  pharmacist carries it (within 20 s), one on that place;
//                  later lines keep their own frames, and a second serve
//                  starts when the first is done
//   F person       the pointer before frame F to the first townsperson
//                  the town view's pick finds on screen (scanning rows
//                  from the top), button 0 down before F + 3 (the pointer
//                  first following the person, who may have walked on) and
//                  up before F + 4
//   F shot FILE    a screenshot after frame F (FILE relative to the folder
//                  the program started in); while the device is lost no
//                  file is written and standard error says so
//   F lose         the display device is lost before frame F: nothing is
//                  drawn and nothing reaches the screen until it is reset
//   F restore      a reset of the lost device is allowed again before
//                  frame F (the next frame resets it and draws again)
//
// Blank lines and lines starting with '#' are skipped; anything else is
// malformed and named with its line. Frame F's events go in, in file
// order, before the message drain of the pass that runs frame F, through
// the one entry point an arriving event takes in the platform layer,
// which also sets the input devices' key and mouse state. A line that
// cannot be carried out when its frame comes (no such object, the object
// not hit, no shop or town view shown, nobody to serve or pick) stops the
// feeding with "LINE: reason".
#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct PlaybackEvent {
  enum Kind { kMove, kDown, kUp, kKey, kText, kQuit, kClick, kClickIf, kShot, kShelf, kPlace, kServe, kPerson, kLose, kRestore };
  uint64_t frame = 0;
  Kind kind = kQuit;
  int32_t x = 0;      // move
  int32_t y = 0;      // move
  int32_t button = 0;  // down, up
  int32_t scancode = 0;  // key
  uint32_t number = 0;   // shelf: the polygon id; place: the place
  std::string text;   // text; the object of click and clickif; the file of shot
  uint64_t line = 0;  // in the file, for messages
};

// The largest playback file read: 64 MiB.
constexpr uint64_t kPlaybackFileLimit = uint64_t(64) << 20;
// Reads a playback file whole. False with the reason when it is not a
// regular file (a folder, a device, a pipe), is larger than the limit, or
// cannot be read.
bool ReadPlaybackFile(const std::string& path, std::string* contents, std::string* reason);

// Input echoed in a message (an object's name, a file's) is cut to the
// first kEchoedBytes bytes and its length, so that one huge word cannot
// flood standard error.
constexpr size_t kEchoedBytes = 80;
std::string Echoed(const std::string& text);

// False with "LINE: reason" in *error for the first malformed line.
bool ParsePlayback(const std::string& contents, std::vector<PlaybackEvent>* events, std::string* error);

// What the shop's and the town's lines need of the running game: points
// to click in the 1024 x 768 screen, checked as the click will meet them,
// and the shop's customers and pharmacist. False with the reason when the
// point cannot be had.
class PlaybackGame {
 public:
  virtual ~PlaybackGame() = default;
  virtual bool ShelfPoint(uint32_t id, int32_t* x, int32_t* y, std::string* reason) = 0;
  virtual bool PlacePoint(uint32_t place, int32_t* x, int32_t* y, std::string* reason) = 0;
  // The lowest place whose customer waits, and the product it wants; false
  // when nobody waits.
  virtual bool WaitingCustomer(uint32_t* place, int32_t* product) = 0;
  // The product the pharmacist carries, -1 for none.
  virtual int32_t CarriedProduct() = 0;
  // The first townsperson on screen, and which person it is.
  virtual bool PersonPoint(int32_t* x, int32_t* y, int32_t* person, std::string* reason) = 0;
  // Where that person is now; false when they are no longer on screen.
  virtual bool PersonPointOf(int32_t person, int32_t* x, int32_t* y) = 0;
};

// Feeds the events of one frame; keys pressed for the previous frame are
// let go first. False with "LINE: reason" in *error when a line cannot be
// carried out. `seconds` is the game's time since the run began, which
// bounds a serve's waits.
class PlaybackFeeder {
 public:
  static constexpr double kServeWaitSeconds = 20.0;
  // The shop's and the town's clicks press once the pointer has rested on
  // the point a frame (the shop) or two (the town), as a mouse user's do;
  // a tap that moves and presses at once acts on the same point.
  static constexpr uint64_t kShopSettleFrames = 1;
  static constexpr uint64_t kTownSettleFrames = 2;

  explicit PlaybackFeeder(std::vector<PlaybackEvent> events, PlaybackGame* game = nullptr)
      : events_(std::move(events)), game_(game) {}
  bool FeedFrame(uint64_t frame, double seconds, std::string* error);
  // Where the events go: by default the platform layer's road for
  // arriving events.
  void SetEventSink(std::function<void(const SDL_Event&)> sink) { sink_ = std::move(sink); }
  // Where "lose" (true) and "restore" (false) go: by default the game's
  // display device, when there is one.
  void SetDeviceSink(std::function<void(bool lose)> sink) { deviceSink_ = std::move(sink); }
  // The files of the "shot" lines of a frame, with their lines.
  std::vector<const PlaybackEvent*> ShotsAfter(uint64_t frame) const;
  // The lines not fed yet: at the run's end, those it never reached.
  size_t LinesLeft() const { return events_.size() - next_; }
  const std::vector<PlaybackEvent>& Events() const { return events_; }

 private:
  bool Click(const PlaybackEvent& e, uint64_t frame, std::string* error);
  bool GameClick(const PlaybackEvent& e, uint64_t frame, std::string* error);
  bool StepServe(uint64_t frame, double seconds, std::string* error);
  void PointAndPress(int32_t x, int32_t y, uint64_t frame, uint64_t settle);
  void PointerTo(int32_t x, int32_t y);
  void Button(bool down);
  void Device(bool lose);
  void Deliver(const SDL_Event& event);

  // A serve under way: waiting for a customer, then for the pharmacist to
  // carry the wish.
  struct Serve {
    const PlaybackEvent* line = nullptr;
    bool shelfClicked = false;
    uint32_t place = 0;
    int32_t product = -1;
    double deadline = 0.0;
  };

  std::vector<PlaybackEvent> events_;
  size_t next_ = 0;
  std::vector<std::pair<uint64_t, bool>> buttons_;  // clicks' presses to come: frame, down
  struct Follow {
    uint64_t frame;
    int32_t person;
  };
  std::vector<Follow> follows_;  // the pointer to a townsperson again before a press
  std::vector<int32_t> held_;
  PlaybackGame* game_;
  std::function<void(const SDL_Event&)> sink_;
  std::function<void(bool)> deviceSink_;
  std::vector<const PlaybackEvent*> serves_;  // waiting their turn
  bool serving_ = false;
  Serve serve_;
  int32_t cursorX_ = 512;
  int32_t cursorY_ = 350;
};
