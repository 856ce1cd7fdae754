// MP3Player: one media graph playing one compressed stream (music and
// long sounds). The graph reports the end of the stream as WM_APP+1 to
// the main window with the player as the message's second parameter; the
// window procedure hands it back through HandleGraphMessage, and the
// player then stops or, when looping, plays again from the start.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dshow/dshow.h"

class MP3Player {
 public:
  static constexpr UINT kGraphMessage = WM_APP + 1;

  MP3Player();
  ~MP3Player();
  MP3Player(const MP3Player&) = delete;
  MP3Player& operator=(const MP3Player&) = delete;

  HRESULT CreateGraph();
  void Open(const char* name);
  int Play(bool loop);
  void OpenAndPlay(const char* name, bool loop);
  void Stop();
  HRESULT Pause();
  HRESULT Run();
  // Linear volume 0..1 (outside clamped) as hundredths of a decibel.
  HRESULT SetVolume(float volume);
  // Balance -10000 (left) .. 10000 (right).
  HRESULT SetPan(int32_t balance);
  void SetRate(double rate);
  // Position over duration, 0 while the duration is unknown.
  float GetProgress();
  void HandleGraphEvents();

  const char* GetFileName() const { return fileName_.c_str(); }
  bool IsLooping() const { return loop_ != 0; }
  bool HasGraph() const { return graphBuilder_ != nullptr; }
  // The open stream's rate, channels and length in frames (diagnostics).
  bool GetStreamFormat(uint32_t* rate, uint16_t* channels, uint32_t* frames) const {
    return platform::MediaGraphFormat(graphBuilder_, rate, channels, frames);
  }

  // The window procedure's entry for WM_APP+1: messages naming a player
  // that no longer exists are ignored.
  static void HandleGraphMessage(LPARAM player);
  // The window graphs notify (the main window, once the shell has one).
  static void SetNotifyWindow(HWND window);
  // Linear 0..1 to hundredths of a decibel (-10000 at 0.001 and below).
  static long VolumeToLevel(float volume);

 private:
  std::string fileName_;
  IGraphBuilder* graphBuilder_ = nullptr;
  IMediaControl* mediaControl_ = nullptr;
  IMediaSeeking* mediaSeeking_ = nullptr;
  IMediaPosition* mediaPosition_ = nullptr;
  IBaseFilter* sourceFilter_ = nullptr;
  IBasicAudio* basicAudio_ = nullptr;
  IMediaEventEx* mediaEvent_ = nullptr;
  uint8_t loop_ = 0;
};
