// The MP3 player over the media graph: building the graph, replacing the
// source on each open while the renderer stays, and the completion rule.
#include "media/mp3_player.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/data_report.h"

namespace {

// Plays compressed streams through DirectShow. The constructor builds the graph and fetches its
// interfaces, Open swaps in a new source and renders it, and Play rewinds and runs. The end of a
// stream returns as a message to g_notifyWindow, and HandleGraphMessage finds the player in the
// live list before draining its events. Set the window before Open, which is where a graph
// receives it. Interface pointers stay null when creation fails, so the methods test them before
// use.
HWND g_notifyWindow = nullptr;

// Players alive now, so that a late completion message for a deleted one
// is dropped instead of followed.
std::vector<MP3Player*>& LivePlayers() {
  // Built on the first call, so a player constructed during static initialisation still finds a
  // ready list.
  static std::vector<MP3Player*> players;
  return players;
}

// Takes the pointer by reference and nulls it, so a second release does nothing.
template <typename T>
void ReleaseInterface(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

void MP3Player::SetNotifyWindow(HWND window) { g_notifyWindow = window; }

long MP3Player::VolumeToLevel(float volume) {
  if (volume > 1.0f) volume = 1.0f;
  // Written as a negated test so that NaN also ends here as silence.
  if (!(volume > 0.001f)) return -10000;
  // A volume of 0.5 gives log10 of about -0.301, times 2000, cut to -602; a volume of 1 gives 0.
  return long(std::log10(volume) * 2000.0f);
}

MP3Player::MP3Player() {
  LivePlayers().push_back(this);
  CreateGraph();
}

MP3Player::~MP3Player() {
  Stop();
  // Ends notification before the interfaces go. Messages already queued are dropped later, because
  // the player leaves the live list below.
  if (mediaEvent_ != nullptr) mediaEvent_->SetNotifyWindow(0, 0, 0);
  ReleaseInterface(mediaEvent_);
  ReleaseInterface(basicAudio_);
  ReleaseInterface(sourceFilter_);
  ReleaseInterface(mediaPosition_);
  ReleaseInterface(mediaSeeking_);
  ReleaseInterface(mediaControl_);
  ReleaseInterface(graphBuilder_);
  auto& players = LivePlayers();
  players.erase(std::remove(players.begin(), players.end(), this), players.end());
}

// Only a missing graph or control interface is returned as an error. The other four queries may
// fail quietly, and their users check for null.
HRESULT MP3Player::CreateGraph() {
  CoInitialize(nullptr);
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graphBuilder_));
  if (FAILED(hr)) {
    graphBuilder_ = nullptr;
    return hr;
  }
  hr = graphBuilder_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mediaControl_));
  if (FAILED(hr)) return hr;
  graphBuilder_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&mediaEvent_));
  graphBuilder_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mediaPosition_));
  graphBuilder_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basicAudio_));
  graphBuilder_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&mediaSeeking_));
  return 0;
}

// Loads without starting playback. The name is remembered even when there is no graph.
void MP3Player::Open(const char* name) {
  if (name == nullptr) return;
  fileName_ = name;
  if (graphBuilder_ == nullptr) return;
  WCHAR wide[260];
  // Fails when the name and its terminator need more than 260 wide characters; no source is added
  // then.
  const bool named = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 260) > 0;

  // Keep every filter but the previous source: the renderer is reused.
  std::vector<IBaseFilter*> filters;
  // Filters are collected first because changing the graph invalidates a running enumerator. Each
  // one fetched carries a reference.
  IEnumFilters* enumerator = nullptr;
  if (SUCCEEDED(graphBuilder_->EnumFilters(&enumerator))) {
    IBaseFilter* filter = nullptr;
    while (enumerator->Next(1, &filter, nullptr) == 0) filters.push_back(filter);
    enumerator->Release();
  }
  // Removal disconnects the pins, and the references held in the list keep the filters alive until
  // they are added back, ready for Render to connect again.
  for (IBaseFilter* f : filters) graphBuilder_->RemoveFilter(f);
  for (IBaseFilter* f : filters) {
    if (f != sourceFilter_) graphBuilder_->AddFilter(f, nullptr);
    f->Release();
  }
  // Also nulls the member, so a failed load below leaves no stale source.
  ReleaseInterface(sourceFilter_);

  const HRESULT added = named ? graphBuilder_->AddSourceFilter(wide, wide, &sourceFilter_) : E_FAIL;
  if (SUCCEEDED(added)) {
    if (added == S_FALSE)
      ReportDataProblem(name, DataProblem::kCutShort, "the stream ends before its frames do",
                        "it plays up to where it ends");
    IPin* pin = nullptr;
    if (SUCCEEDED(sourceFilter_->FindPin(u"Output", &pin))) {
      if (FAILED(graphBuilder_->Render(pin)))
        ReportDataProblem(name, DataProblem::kNotFormat, "not an MP3 stream, or cut short", "it stays silent");
      pin->Release();
    }
  } else {
    sourceFilter_ = nullptr;
    // The source's answer says which: no MP3 frame in bytes that were read,
    // or a file that could not be.
    if (added == VFW_E_UNKNOWN_FILE_TYPE)
      ReportDataProblem(name, DataProblem::kNotFormat, "not an MP3 stream", "it stays silent");
    else if (named)
      ReportDataProblem(name, OpenProblem(name), nullptr, "it stays silent");
  }
  if (mediaPosition_ != nullptr) mediaPosition_->put_CurrentPosition(0.0);
  if (mediaEvent_ != nullptr) {
    // The player's address travels as the message's second parameter. The window is read here, so
    // a later SetNotifyWindow takes effect at the next Open.
    mediaEvent_->SetNotifyWindow(OAHWND(g_notifyWindow), long(kGraphMessage), LONG_PTR(this));
    mediaEvent_->SetNotifyFlags(0);
  }
}

int MP3Player::Play(bool loop) {
  loop_ = loop ? 1 : 0;
  if (mediaControl_ == nullptr) return 0;
  if (mediaPosition_ != nullptr) mediaPosition_->put_CurrentPosition(0.0);
  // A nonzero result can mean the graph is still changing state, so GetState waits up to 10 ms for
  // it.
  if (mediaControl_->Run() != 0) {
    OAFilterState state = State_Stopped;
    mediaControl_->GetState(10, &state);
  }
  return 0;
}

void MP3Player::OpenAndPlay(const char* name, bool loop) {
  Open(name);
  Play(loop);
}

void MP3Player::Stop() {
  if (mediaControl_ != nullptr) mediaControl_->Stop();
  if (sourceFilter_ != nullptr) sourceFilter_->Stop();
}

HRESULT MP3Player::Pause() { return mediaControl_ != nullptr ? mediaControl_->Pause() : E_FAIL; }

// Continues from the current position, whereas Play rewinds first.
HRESULT MP3Player::Run() { return mediaControl_ != nullptr ? mediaControl_->Run() : E_FAIL; }

HRESULT MP3Player::SetVolume(float volume) {
  if (basicAudio_ == nullptr) return E_FAIL;
  return basicAudio_->put_Volume(VolumeToLevel(volume));
}

HRESULT MP3Player::SetPan(int32_t balance) {
  if (basicAudio_ == nullptr) return 0;
  return basicAudio_->put_Balance(balance);
}

void MP3Player::SetRate(double rate) {
  if (mediaPosition_ != nullptr) mediaPosition_->put_Rate(rate);
}

float MP3Player::GetProgress() {
  if (mediaSeeking_ == nullptr) return 0.0f;
  LONGLONG position = 0, duration = 0;
  mediaSeeking_->GetCurrentPosition(&position);
  mediaSeeking_->GetDuration(&duration);
  if (duration <= 0) return 0.0f;
  // Both values share one time format, so the units cancel: 30 s of 120 s gives 0.25.
  return float(position) / float(duration);
}

void MP3Player::HandleGraphEvents() {
  if (mediaEvent_ == nullptr) return;
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // One message may stand for several events, so the queue is drained without waiting until
  // E_ABORT reports it empty.
  while (mediaEvent_->GetEvent(&code, &p1, &p2, 0) != E_ABORT) {
    if (code == EC_COMPLETE) {
      // A looping player is left running, so the rewind on the next line is enough to start it
      // again.
      if (!loop_ && mediaControl_ != nullptr) mediaControl_->Stop();
      if (mediaPosition_ != nullptr) mediaPosition_->put_CurrentPosition(0.0);
    }
    mediaEvent_->FreeEventParams(code, p1, p2);
  }
}

void MP3Player::HandleGraphMessage(LPARAM player) {
  MP3Player* p = reinterpret_cast<MP3Player*>(player);
  const auto& players = LivePlayers();
  if (std::find(players.begin(), players.end(), p) != players.end()) p->HandleGraphEvents();
}
