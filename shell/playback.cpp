// Input playback: the file's lines to events, and the events of a frame
// fed through the platform layer's entry points for arriving events (the
// message road and, without a display, the input devices' states).
#include "shell/playback.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/data_report.h"
#include "engine/d3d8/d3d8_device.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/win32/user32.h"

namespace {

// Turns a text script into timed events and feeds them to the program frame by frame as SDL input,
// device changes and clicks on named objects or game places. ReadPlaybackFile loads the text and
// ParsePlayback checks it whole, so a bad line leaves no events at all. FeedFrame then expects
// rising frame numbers: it first settles what earlier frames left behind (held keys, followed
// persons, queued presses), then feeds the new events, and lets StepServe advance last. Clicks are
// spread over frames through buttons_, and cursorX_ and cursorY_ carry the pointer position
// between events.
constexpr uint64_t kMaxFrame = 1000000000ull;
constexpr long long kMaxNumber = 999999;

// Takes digits only, so signs, spaces and an empty word are refused, while leading zeros pass.
// *out is written only on success.
bool ParseWhole(const std::string& word, long long low, long long high, long long* out) {
  // Twelve digits at most always fit a long long, so strtoll cannot overflow.
  if (word.empty() || word.size() > 12) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  const long long value = std::strtoll(word.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p++;
    int extra;
    uint32_t code;
    if (c < 0x80) continue;
    // Starting at C2 rules out the overlong two-byte forms, which is why the check after the loop
    // looks only at three and four bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a character cut off at the end of the
    // text is refused rather than read past.
    if (end - p < extra) return false;
    for (int i = 0; i < extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
      code = (code << 6) | (p[i] & 0x3F);
    }
    p += extra;
    // E0 80 80 would decode to 0, below 0x800, and is refused as overlong; F4 90 80 80 gives
    // 0x110000, above the last code point.
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
  }
  return true;
}

// The SDL mouse button of a playback button (0 left, 1 right, 2 middle).
int SdlButton(int32_t button) {
  // The orders differ: SDL numbers the middle button 2 and the right one 3. The argument must be 0
  // to 2, as it indexes the table unchecked.
  static const int kButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
  return kButtons[button];
}


// The key a scan code stands for on a US layout: what SDL answers once its
// keyboard runs, and its default table before that (no display).
SDL_Keycode KeyOf(int32_t scancode) {
  const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
  if (key != SDLK_UNKNOWN) return key;
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  if (name == nullptr || name[0] == '\0') return SDLK_UNKNOWN;
  // Scan code names show letters in upper case while key codes use lower case, so "A" becomes 'a'.
  if (name[1] == '\0' && name[0] >= 'A' && name[0] <= 'Z') return name[0] - 'A' + 'a';
  return SDL_GetKeyFromName(name);
}

SDL_Event KeyEvent(int32_t scancode, bool down) {
  // Zeroed, so the modifier and repeat fields stay 0.
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  event.key.keysym.sym = KeyOf(scancode);
  return event;
}

}  // namespace

bool ReadPlaybackFile(const std::string& path, std::string* contents, std::string* reason) {
  contents->clear();
  // Opened first and then examined, so what is checked is what is read;
  // without waiting, so that a pipe nobody writes to cannot hold the run.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  // A successful fdopen makes the FILE the owner of the descriptor, and fclose then closes both;
  // only when it fails must the descriptor be closed here.
  if (file == nullptr && fd >= 0) close(fd);
  struct stat info;
  if (file == nullptr || fstat(fileno(file), &info) != 0) {
    if (file != nullptr) std::fclose(file);
    *reason = "cannot be read";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    std::fclose(file);
    *reason = "is not a regular file";
    return false;
  }
  // Refuses an oversized file before reading any of it.
  if (static_cast<uint64_t>(info.st_size) > kPlaybackFileLimit) {
    std::fclose(file);
    *reason = DataProblemReason(DataProblem::kTooLarge, nullptr, kPlaybackFileLimit);
    return false;
  }
  // The size may change while it is read: never more than the limit.
  char buffer[65536];
  size_t got = 0;
  // fread answers 0 both at the end and on an error; ferror tells them apart after the loop.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (contents->size() + got > kPlaybackFileLimit) {
      std::fclose(file);
      contents->clear();
      *reason = DataProblemReason(DataProblem::kTooLarge, nullptr, kPlaybackFileLimit);
      return false;
    }
    contents->append(buffer, got);
  }
  // Has to be asked before fclose, after which the FILE may no longer be used. What was read
  // before an error is thrown away.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    contents->clear();
    *reason = "cannot be read";
    return false;
  }
  return true;
}

// Shortens a script's word or name for an error message; the byte count added is that of the whole
// text, not of the part shown.
std::string Echoed(const std::string& text) {
  if (text.size() <= kEchoedBytes) return text;
  // Cut at a character's start, so that what is shown stays UTF-8.
  size_t cut = kEchoedBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Each line is a frame number, a verb and the verb's operands. Blank lines and lines starting with
// # are skipped but still counted, so error messages give the line as an editor shows it.
bool ParsePlayback(const std::string& contents, std::vector<PlaybackEvent>* events, std::string* error) {
  events->clear();
  std::istringstream lines(contents);
  std::string line;
  uint64_t lineNumber = 0;
  uint64_t lastFrame = 1;
  // Clears the events already collected, so the caller never gets the first half of a faulty
  // script.
  auto fail = [&](const char* reason) {
    *error = std::to_string(lineNumber) + ": " + reason;
    events->clear();
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    // Lets files with CR LF line ends parse like those with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Names and texts go on as C strings, which a NUL byte would cut short
    // in silence: a play file is text.
    if (line.find('\0') != std::string::npos) return fail("a NUL byte in the line (a play file is text)");
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string frameWord, verb;
    words >> frameWord >> verb;
    long long frame = 0;
    if (!ParseWhole(frameWord, 1, static_cast<long long>(kMaxFrame), &frame)) {
      return fail("a frame number from 1 is expected first");
    }
    // Equal frames are allowed and keep their order in the file. FeedFrame walks the list with a
    // single index and relies on this order.
    if (static_cast<uint64_t>(frame) < lastFrame) return fail("frames must not go back");
    lastFrame = static_cast<uint64_t>(frame);
    PlaybackEvent event;
    event.frame = static_cast<uint64_t>(frame);
    std::string a, b, rest;
    if (verb == "move") {
      words >> a >> b;
      long long x = 0, y = 0;
      if (!ParseWhole(a, 0, 1023, &x) || !ParseWhole(b, 0, 767, &y)) return fail("move needs X 0..1023 and Y 0..767");
      event.kind = PlaybackEvent::kMove;
      event.x = static_cast<int32_t>(x);
      event.y = static_cast<int32_t>(y);
    } else if (verb == "down" || verb == "up") {
      words >> a;
      long long button = 0;
      if (!ParseWhole(a, 0, 2, &button)) return fail("the button is 0 (left), 1 (right) or 2 (middle)");
      event.kind = verb == "down" ? PlaybackEvent::kDown : PlaybackEvent::kUp;
      event.button = static_cast<int32_t>(button);
    } else if (verb == "key") {
      words >> a;
      const SDL_Scancode scancode = a.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(a.c_str());
      if (scancode == SDL_SCANCODE_UNKNOWN) return fail("unknown key name");
      event.kind = PlaybackEvent::kKey;
      event.scancode = scancode;
    } else if (verb == "text") {
      // The text is cut from the raw line, since reading words would lose its spacing. In "12 text
      // hi" the verb is found at 3 and the text starts at 8, after one separator, so the second
      // space is kept.
      const size_t at = line.find("text", first + frameWord.size());
      std::string text = at + 4 < line.size() ? line.substr(at + 5) : std::string();
      if (text.empty()) return fail("text needs the characters to type");
      // FeedFrame cuts the text between characters by its byte patterns, which needs valid UTF-8.
      if (!ValidUtf8(text)) return fail("the text is not UTF-8");
      event.kind = PlaybackEvent::kText;
      event.text = text;
    } else if (verb == "quit") {
      event.kind = PlaybackEvent::kQuit;
    } else if (verb == "click" || verb == "clickif") {
      words >> a;
      if (a.empty()) return fail("click needs an object's name (PAGE@OBJECT)");
      event.kind = verb == "click" ? PlaybackEvent::kClick : PlaybackEvent::kClickIf;
      event.text = a;
    } else if (verb == "shelf" || verb == "place") {
      words >> a;
      long long number = 0;
      if (!ParseWhole(a, 0, kMaxNumber, &number)) {
        return fail(verb == "shelf" ? "shelf needs a polygon id (a whole number)"
                                    : "place needs a place number (a whole number)");
      }
      event.kind = verb == "shelf" ? PlaybackEvent::kShelf : PlaybackEvent::kPlace;
      event.number = static_cast<uint32_t>(number);
    } else if (verb == "serve") {
      event.kind = PlaybackEvent::kServe;
    } else if (verb == "person") {
      event.kind = PlaybackEvent::kPerson;
    } else if (verb == "lose" || verb == "restore") {
      event.kind = verb == "lose" ? PlaybackEvent::kLose : PlaybackEvent::kRestore;
    } else if (verb == "shot") {
      words >> a;
      if (a.empty()) return fail("shot needs a file name");
      event.kind = PlaybackEvent::kShot;
      event.text = a;
    } else {
      return fail("unknown event (move, down, up, key, text, quit, click, clickif, shelf, place, serve, person, shot, lose or restore)");
    }
    // Text is exempt because the rest of its line is its content.
    if (event.kind != PlaybackEvent::kText && (words >> rest)) return fail("unexpected words after the event");
    // Kept so that a failure while the event is being fed can still name the line in the script.
    event.line = lineNumber;
    events->push_back(event);
  }
  return true;
}

// A sink, when set, takes the event instead of the platform layer, not in addition to it.
void PlaybackFeeder::Deliver(const SDL_Event& event) {
  if (sink_ != nullptr) {
    sink_(event);
    return;
  }
  platform::InjectSdlEvent(event);
}

void PlaybackFeeder::Device(bool lose) {
  if (deviceSink_ != nullptr) {
    deviceSink_(lose);
    return;
  }
  // Without a device there is nothing to lose or restore, and the event passes without an error.
  if (D3D8Device == nullptr) return;
  if (lose) {
    platform::d3d8::LoseDevice(D3D8Device);
  } else {
    platform::d3d8::AllowReset(D3D8Device);
  }
}

// The left button at the pointer's last position, so the pointer must have been moved to the
// target before.
void PlaybackFeeder::Button(bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = static_cast<Uint8>(SdlButton(0));
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = cursorX_;
  event.button.y = cursorY_;
  Deliver(event);
}

// The pointer goes to the object's centre now; the press and the release
// follow before the next two frames.
bool PlaybackFeeder::Click(const PlaybackEvent& e, uint64_t frame, std::string* error) {
  auto fail = [&](const std::string& reason) {
    *error = std::to_string(e.line) + ": " + reason;
    return false;
  };
  // The object is looked up when the event is fed, not when the script is parsed, so it has to
  // exist by that frame. A clickif whose object is missing is passed over and counts as success.
  CMenuInterpreter* vm = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  CMenuObject* object = vm != nullptr ? AsMenuObject(vm->FindObject(e.text.c_str())) : nullptr;
  if (object == nullptr) {
    if (e.kind == PlaybackEvent::kClickIf) return true;
    return fail("the program has no object " + Echoed(e.text));
  }
  const float cx = object->GetRenderX() + object->GetWidth() / 2.0f;
  const float cy = object->GetRenderY() + object->GetHeight() / 2.0f;
  // floor rather than a plain cast: a centre of -0.5 becomes -1 and counts as off the screen,
  // where a cast would make it 0.
  const int32_t x = static_cast<int32_t>(std::floor(cx)), y = static_cast<int32_t>(std::floor(cy));
  CMenuItem* owner = nullptr;
  const bool inside = x >= 0 && x <= 1023 && y >= 0 && y <= 767;
  CMenuObject* reached =
      inside ? g_menuScriptHandler->HitTest(static_cast<float>(x), static_cast<float>(y), &owner) : nullptr;
  // The object must be the one the hit test finds at that point, so one covered by another or off
  // the screen is refused, or passed over for clickif.
  if (!object->IsVisible() || reached != object) {
    if (e.kind == PlaybackEvent::kClickIf) return true;
    const char* name = reached != nullptr ? reached->GetName() : nullptr;
    return fail(Echoed(e.text) + " is not what a click at (" + std::to_string(x) + ", " + std::to_string(y) + ") reaches (" +
                (reached == nullptr ? std::string("nothing is there") : name != nullptr ? Echoed(name) : "an unnamed object") +
                ")");
  }
  PointAndPress(x, y, frame, 0);
  return true;
}

void PlaybackFeeder::PointerTo(int32_t x, int32_t y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  // The relative motion is taken from the old position, so it must be worked out before cursorX_
  // and cursorY_ change.
  event.motion.xrel = x - cursorX_;
  event.motion.yrel = y - cursorY_;
  cursorX_ = x;
  cursorY_ = y;
  Deliver(event);
}

void PlaybackFeeder::PointAndPress(int32_t x, int32_t y, uint64_t frame, uint64_t settle) {
  PointerTo(x, y);
  // Queues the press and the release for separate frames. With frame 10 and a settle of 0 they are
  // fed at 11 and 12; a settle of 5 moves them to 16 and 17.
  buttons_.emplace_back(frame + 1 + settle, true);
  buttons_.emplace_back(frame + 2 + settle, false);
}

bool PlaybackFeeder::GameClick(const PlaybackEvent& e, uint64_t frame, std::string* error) {
  // Stands as the reason when there is no game; otherwise the game's own lookup may replace it.
  std::string reason = "there is no game to click in";
  int32_t x = 0, y = 0, person = -1;
  bool found = false;
  if (game_ != nullptr) {
    if (e.kind == PlaybackEvent::kShelf) {
      found = game_->ShelfPoint(e.number, &x, &y, &reason);
    } else if (e.kind == PlaybackEvent::kPlace) {
      found = game_->PlacePoint(e.number, &x, &y, &reason);
    } else {
      found = game_->PersonPoint(&x, &y, &person, &reason);
    }
  }
  if (!found) {
    *error = std::to_string(e.line) + ": " + reason;
    return false;
  }
  if (e.kind != PlaybackEvent::kPerson) {
    PointAndPress(x, y, frame, kShopSettleFrames);
    return true;
  }
  // The person walks on while the view takes the pointer.
  PointAndPress(x, y, frame, kTownSettleFrames);
  // Due in the same frame as the press. FeedFrame handles follows before buttons, so the pointer
  // is corrected just ahead of it.
  follows_.push_back(Follow{frame + 1 + kTownSettleFrames, person});
  return true;
}

// A serve's clicks wait while another click is still pressing, so that
// its press and release land where it pointed; its waits are bounded.
bool PlaybackFeeder::StepServe(uint64_t frame, double seconds, std::string* error) {
  // Runs one serve at a time, in two stages spread over many calls: click the wanted product's
  // shelf, then click the customer's place once that product is carried. A return of true may mean
  // only that it is still waiting.
  if (!serving_) {
    if (serves_.empty()) return true;
    serve_ = Serve{};
    serve_.line = serves_.front();
    serves_.erase(serves_.begin());
    // Counted from when this serve starts, not from when it was queued, so time spent behind an
    // earlier serve does not use it up.
    serve_.deadline = seconds + kServeWaitSeconds;
    serving_ = true;
  }
  auto fail = [&](const std::string& reason) {
    *error = std::to_string(serve_.line->line) + ": " + reason;
    serving_ = false;
    return false;
  };
  if (game_ == nullptr) return fail("there is no game to serve in");
  std::string reason;
  int32_t x = 0, y = 0;
  if (!serve_.shelfClicked) {
    uint32_t place = 0;
    int32_t product = -1;
    if (!game_->WaitingCustomer(&place, &product)) {
      if (seconds >= serve_.deadline) return fail("no customer waited within 20 s");
      return true;
    }
    if (!buttons_.empty()) return true;
    if (!game_->ShelfPoint(static_cast<uint32_t>(product), &x, &y, &reason)) return fail(reason);
    PointAndPress(x, y, frame, kShopSettleFrames);
    serve_.shelfClicked = true;
    // Place and product are fixed here, so the second stage serves the customer it started with
    // even if another one is waiting by then.
    serve_.place = place;
    serve_.product = product;
    // The second stage gets a full wait of its own.
    serve_.deadline = seconds + kServeWaitSeconds;
    return true;
  }
  if (game_->CarriedProduct() != serve_.product) {
    if (seconds >= serve_.deadline) {
      return fail("the pharmacist did not carry product " + std::to_string(serve_.product) + " within 20 s");
    }
    return true;
  }
  if (!buttons_.empty()) return true;
  if (!game_->PlacePoint(serve_.place, &x, &y, &reason)) return fail(reason);
  PointAndPress(x, y, frame, kShopSettleFrames);
  // Finished once the last click is queued, before it is pressed. The next serve may start looking
  // for a customer, but the check on buttons_ holds its click back.
  serving_ = false;
  return true;
}

// The pointers refer to elements of events_, so they hold only while that list is unchanged.
std::vector<const PlaybackEvent*> PlaybackFeeder::ShotsAfter(uint64_t frame) const {
  std::vector<const PlaybackEvent*> shots;
  for (const PlaybackEvent& e : events_)
    if (e.kind == PlaybackEvent::kShot && e.frame == frame) shots.push_back(&e);
  return shots;
}

bool PlaybackFeeder::FeedFrame(uint64_t frame, double seconds, std::string* error) {
  // Keys pressed in the previous call are released first, so a key stays down from one call to the
  // next, and the same key can be pressed again in this frame.
  for (int32_t scancode : held_) Deliver(KeyEvent(scancode, false));
  held_.clear();
  // A townsperson's press follows them: the pointer goes where they stand
  // now, before the press.
  for (size_t i = 0; i < follows_.size();) {
    if (follows_[i].frame <= frame) {
      int32_t x = 0, y = 0;
      // No motion is sent when the person has not moved from the pointer, or can no longer be
      // located; the press then lands where the pointer already is.
      if (game_ != nullptr && game_->PersonPointOf(follows_[i].person, &x, &y) && (x != cursorX_ || y != cursorY_)) {
        PointerTo(x, y);
      }
      // The next entry slides into place i, so i advances only when nothing was erased.
      follows_.erase(follows_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  // Presses and releases of earlier clicks come first, in order.
  for (size_t i = 0; i < buttons_.size();) {
    // Also takes entries whose frame has passed, so a skipped frame delays a press or release but
    // does not lose it.
    if (buttons_[i].first <= frame) {
      Button(buttons_[i].second);
      buttons_.erase(buttons_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  while (next_ < events_.size() && events_[next_].frame <= frame) {
    const PlaybackEvent& e = events_[next_++];
    // Unlike queued buttons, script events of a passed frame are dropped: if frame 7 did not run,
    // its events are not fed at 8.
    if (e.frame < frame) continue;  // a frame that never ran
    SDL_Event event{};
    switch (e.kind) {
      case PlaybackEvent::kClick:
      case PlaybackEvent::kClickIf:
        if (!Click(e, frame, error)) return false;
        break;
      case PlaybackEvent::kShelf:
      case PlaybackEvent::kPlace:
      case PlaybackEvent::kPerson:
        if (!GameClick(e, frame, error)) return false;
        break;
      case PlaybackEvent::kServe:
        // Only queued here; StepServe at the end of this call may start it at once. The pointer
        // stays good because events_ is not changed here.
        serves_.push_back(&e);
        break;
      case PlaybackEvent::kShot:
        break;  // taken after the frame, by the launcher
      case PlaybackEvent::kLose:
      case PlaybackEvent::kRestore:
        Device(e.kind == PlaybackEvent::kLose);
        break;
      case PlaybackEvent::kMove:
        event.type = SDL_MOUSEMOTION;
        event.motion.x = e.x;
        event.motion.y = e.y;
        event.motion.xrel = e.x - cursorX_;
        event.motion.yrel = e.y - cursorY_;
        cursorX_ = e.x;
        cursorY_ = e.y;
        Deliver(event);
        break;
      case PlaybackEvent::kDown:
      case PlaybackEvent::kUp: {
        const bool down = e.kind == PlaybackEvent::kDown;
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = static_cast<Uint8>(SdlButton(e.button));
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = cursorX_;
        event.button.y = cursorY_;
        Deliver(event);
        break;
      }
      case PlaybackEvent::kKey:
        Deliver(KeyEvent(e.scancode, true));
        // Remembered so that the next call sends the release.
        held_.push_back(e.scancode);
        break;
      case PlaybackEvent::kText: {
        // SDL carries text in pieces of at most 31 bytes, cut between
        // characters.
        size_t at = 0;
        while (at < e.text.size()) {
          size_t length = std::min<size_t>(e.text.size() - at, sizeof event.text.text - 1);
          // If the piece would end inside a character, it is shortened to that character's start.
          // 40 plain letters go as 31 and 9 bytes; a two-byte character starting at offset 30
          // makes the first piece 30 bytes. Valid UTF-8 has at most three continuation bytes in a
          // row, so the length never reaches 0 and the loop moves on.
          while (at + length < e.text.size() && (static_cast<unsigned char>(e.text[at + length]) & 0xC0) == 0x80) {
            --length;
          }
          // Zeroed for each piece, which supplies the closing NUL after at most 31 copied bytes.
          SDL_Event piece{};
          piece.type = SDL_TEXTINPUT;
          memcpy(piece.text.text, e.text.data() + at, length);
          Deliver(piece);
          at += length;
        }
        break;
      }
      case PlaybackEvent::kQuit:
        event.type = SDL_QUIT;
        Deliver(event);
        break;
    }
  }
  // Last, so that a serve sees the clicks queued by this frame's events and waits for them.
  return StepServe(frame, seconds, error);
}
