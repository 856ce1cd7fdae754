// The filter graph: a list of filters (file sources and at most one audio
// renderer), the run state, a small event queue and one mixer voice that
// the renderer plays the connected source through. Every field the mixer
// reads, and the event queue it writes at the end of a stream, is guarded
// by the mixer's lock.
#include "platform/dshow/dshow.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound/mixer.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "platform/win32/path_resolver.h"

namespace {

// Plays one decoded MP3 at a time through the sound mixer, behind COM-style interfaces. A caller
// initialises COM on its thread, creates the graph, adds a source (which reads and decodes the
// file at once), finds the source's "Output" pin and renders it. Rendering points the graph's
// mixer voice at the samples, and Run lets it sound. Source and graph share the decoded audio, so
// it lasts until both let go. Control calls change the voice under the mixer's lock, and at the
// stream's end the mixer calls back to queue a completion event and post a message.
GUID MediaGuid(uint32_t n) { return GUID{0x4D454449u, uint16_t(n), 0x5049, {'P', 'i', 'l', 'l', 'w', 'i', 'c', 'k'}}; }

platform::MediaPostMessage g_post = nullptr;
// Counted per thread, so a thread must initialise COM itself before CoCreateInstance will serve
// it.
thread_local int g_comInits = 0;

// Characters below 0x100 keep their value as one byte and others become '?'; null text gives an
// empty string.
std::string Narrow(LPCWSTR text) {
  std::string s;
  for (; text != nullptr && *text != 0; ++text) s.push_back(*text < 0x100 ? char(*text) : '?');
  return s;
}

// Exact, case-sensitive match of two non-null strings. The last test needs both to have ended, so
// "Out" does not match "Output".
bool SameText(LPCWSTR a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (*a != char16_t(uint8_t(*b))) return false;
  return *a == 0 && *b == 0;
}

// Frees the samples when the last shared_ptr goes. Pass it by pointer: a copy would free the same
// samples twice.
struct Pcm {
  platform::DecodedAudio audio;
  ~Pcm() { platform::FreeDecodedAudio(&audio); }
};

class Filter;

// Holds a reference on its filter, so the filter outlives the pin even if the caller releases the
// filter first.
class Pin final : public IPin {
 public:
  explicit Pin(Filter* filter);
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  Filter* filter() const { return filter_; }

 private:
  Filter* filter_;
  ULONG refs_ = 1;
};

class Filter final : public IBaseFilter {
 public:
  enum class Kind { kSource, kRenderer };
  explicit Filter(Kind kind) : kind_(kind) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Makes a new pin on each call, with one reference that the caller must release. A renderer
  // answers VFW_E_NOT_FOUND for whatever name is asked.
  HRESULT FindPin(LPCWSTR id, IPin** pin) override {
    if (pin == nullptr || id == nullptr) return E_POINTER;
    *pin = nullptr;
    if (kind_ != Kind::kSource || !SameText(id, "Output")) return VFW_E_NOT_FOUND;
    *pin = new Pin(this);
    return 0;
  }
  // Nothing to stop here: playback belongs to the graph's voice.
  HRESULT Stop() override { return 0; }

  Kind kind() const { return kind_; }
  // Set for sources, and null for the renderer, which has no audio of its own.
  std::shared_ptr<Pcm> pcm;

 private:
  ~Filter() = default;
  Kind kind_;
  ULONG refs_ = 1;
};

Pin::Pin(Filter* filter) : filter_(filter) { filter_->AddRef(); }
ULONG Pin::Release() {
  // The count is copied first because refs_ is gone after delete this.
  const ULONG left = --refs_;
  if (left == 0) {
    filter_->Release();
    delete this;
  }
  return left;
}

class FilterGraph;

// Walks a snapshot of the list with its own references, so filters may be removed from the graph
// during the walk.
class FilterEnum final : public IEnumFilters {
 public:
  explicit FilterEnum(std::vector<Filter*> filters) : filters_(std::move(filters)) {
    for (Filter* f : filters_) f->AddRef();
  }
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      for (Filter* f : filters_) f->Release();
      delete this;
    }
    return left;
  }
  // Each filter handed out carries a reference for the caller. With two filters, three calls of
  // Next(1) answer 0, 0 and then S_FALSE with a fetched count of 0.
  HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
    if (out == nullptr) return E_POINTER;
    ULONG n = 0;
    while (n < count && next_ < filters_.size()) {
      filters_[next_]->AddRef();
      out[n++] = filters_[next_++];
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? 0 : S_FALSE;
  }

 private:
  std::vector<Filter*> filters_;
  size_t next_ = 0;
  ULONG refs_ = 1;
};

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaPosition,
                          public IBasicAudio,
                          public IMediaSeeking {
 public:
  FilterGraph() {
    // The callback and its context are set before linking, since the mixer may use the voice as
    // soon as it is in its list.
    voice_.onEnd = &FilterGraph::OnEnd;
    voice_.endContext = this;
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    platform::MixerLink(&voice_);
  }

  // Each base has its own vtable pointer, so the cast must pick the base asked for before the
  // address becomes a void*. All six share one reference count, so a release through any of them
  // counts.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IGraphBuilder) *out = static_cast<IGraphBuilder*>(this);
    else if (iid == IID_IMediaControl) *out = static_cast<IMediaControl*>(this);
    else if (iid == IID_IMediaEventEx) *out = static_cast<IMediaEventEx*>(this);
    else if (iid == IID_IMediaPosition) *out = static_cast<IMediaPosition*>(this);
    else if (iid == IID_IBasicAudio) *out = static_cast<IBasicAudio*>(this);
    else if (iid == IID_IMediaSeeking) *out = static_cast<IMediaSeeking*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return 0;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  bool Format(uint32_t* rate, uint16_t* channels, uint32_t* frames) const {
    if (!connected_) return false;
    *rate = connected_->audio.rate;
    *channels = connected_->audio.channels;
    *frames = connected_->audio.frames;
    return true;
  }

  // --- graph building ---
  HRESULT EnumFilters(IEnumFilters** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new FilterEnum(filters_);
    return 0;
  }
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override {
    if (filter == nullptr) return E_POINTER;
    // The cast is unchecked: the filter must be one of this file's. The graph takes its own
    // reference, and the name is ignored.
    Filter* f = static_cast<Filter*>(filter);
    f->AddRef();
    filters_.push_back(f);
    return 0;
  }
  // Removing either kind of filter disconnects, even a source that is not the one playing.
  // Disconnect takes the mixer's lock itself, so this must not hold it.
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    for (size_t i = 0; i < filters_.size(); ++i) {
      if (filters_[i] != filter) continue;
      // Taking a filter out stops the graph and breaks its connection.
      Disconnect();
      filters_[i]->Release();
      filters_.erase(filters_.begin() + long(i));
      return 0;
    }
    return VFW_E_NOT_FOUND;
  }
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override {
    if (file == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    const platform::ResolvedPath resolved = platform::ResolvePath(Narrow(file).c_str());
    // The error code goes in the low bits of a failing HRESULT: a code of 2 would give 0x80070002.
    if (resolved.status != platform::PathStatus::kFound)
      return static_cast<HRESULT>(0x80070000u | platform::PathStatusError(resolved.status));
    // Only a regular file within the limit of its kind is read: a pipe
    // would hold the game for good.
    std::vector<uint8_t> bytes;
    platform::FileProblem problem;
    if (!platform::ReadRegularFile(resolved.path, platform::DataFileLimit(resolved.path), &bytes, &problem))
      return E_FAIL;
    // Decoding comes before the filter is made, so a file that fails leaves the graph as it was.
    auto pcm = std::make_shared<Pcm>();
    if (!platform::DecodeMp3(bytes.data(), bytes.size(), &pcm->audio)) return VFW_E_UNKNOWN_FILE_TYPE;
    Filter* source = new Filter(Filter::Kind::kSource);
    source->pcm = pcm;
    AddFilter(source, name);
    *out = source;  // the graph's reference and the caller's
    // S_FALSE is positive, so a test for negative results takes a cut file as success, while a
    // comparison with 0 does not.
    return pcm->audio.cutShort ? S_FALSE : 0;
  }
  HRESULT Render(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    Filter* source = static_cast<Pin*>(pin)->filter();
    if (source->kind() != Filter::Kind::kSource || !source->pcm) return VFW_E_CANNOT_RENDER;
    bool inGraph = false;
    Filter* renderer = nullptr;
    for (Filter* f : filters_) {
      inGraph |= f == source;
      if (f->kind() == Filter::Kind::kRenderer) renderer = f;
    }
    if (!inGraph) return VFW_E_NOT_IN_GRAPH;
    // The renderer is made on the first Render and reused later. Releasing it after AddFilter
    // leaves the graph holding the one reference.
    if (renderer == nullptr) {
      renderer = new Filter(Filter::Kind::kRenderer);
      AddFilter(renderer, u"Default DirectSound Device");
      renderer->Release();
    }
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    // This may free the previous stream while voice_.data still points into it, so the lock must
    // stay held until the new pointer is in place.
    connected_ = source->pcm;
    const platform::DecodedAudio& a = connected_->audio;
    voice_.data = reinterpret_cast<const uint8_t*>(a.samples);
    voice_.frames = a.frames;
    voice_.channels = a.channels;
    voice_.bits = 16;
    // Bytes per frame: two per 16-bit sample, so 4 for stereo.
    voice_.blockAlign = 2u * a.channels;
    voice_.position = 0;
    // Run may come before Render; the stream then starts as soon as it is connected.
    voice_.playing = state_ == State_Running;
    ApplyRate();
    return 0;
  }

  // --- control ---
  HRESULT Run() override { return SetState(State_Running); }
  HRESULT Pause() override { return SetState(State_Paused); }
  HRESULT Stop() override { return SetState(State_Stopped); }
  HRESULT GetState(LONG, OAFilterState* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return 0;
  }

  // --- events ---
  HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long) override {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    // Never waits: the timeout is ignored and an empty queue answers E_ABORT at once.
    if (eventCount_ == 0) return E_ABORT;
    *code = events_[0];
    *param1 = 0;
    *param2 = 0;
    // Shifts the rest down so that events come out oldest first.
    for (int i = 1; i < eventCount_; ++i) events_[i - 1] = events_[i];
    --eventCount_;
    return 0;
  }
  HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return 0; }
  HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) override {
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    window_ = reinterpret_cast<HWND>(window);
    message_ = UINT(message);
    instance_ = instance;
    return 0;
  }
  HRESULT SetNotifyFlags(long flags) override {
    notifyFlags_ = flags;
    return 0;
  }

  // --- position ---
  HRESULT get_Duration(REFTIME* seconds) override {
    if (seconds == nullptr) return E_POINTER;
    *seconds = connected_ ? double(connected_->audio.frames) / connected_->audio.rate : 0.0;
    return 0;
  }
  HRESULT put_CurrentPosition(REFTIME seconds) override {
    // Written as a negated test so that NaN is refused too.
    if (!(seconds >= 0.0)) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    if (!connected_) return 0;
    double frame = seconds * connected_->audio.rate;
    // Clamped before the conversion, so a huge time cannot overflow the shift below.
    if (frame > connected_->audio.frames) frame = connected_->audio.frames;
    // Positions are 32.32 fixed point with the whole frame in the high half. At 44100 Hz, 1.5
    // seconds is frame 66150, stored as 66150 << 32.
    voice_.position = uint64_t(frame) << 32;
    // A running graph whose stream had ended plays again from there.
    voice_.playing = state_ == State_Running && voice_.frames != 0;
    return 0;
  }
  HRESULT get_CurrentPosition(REFTIME* seconds) override {
    if (seconds == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    *seconds = connected_ ? double(voice_.position >> 32) / connected_->audio.rate : 0.0;
    return 0;
  }
  HRESULT put_Rate(double rate) override {
    // The negated test also refuses NaN.
    if (!(rate > 0.0) || rate > 100.0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    rate_ = rate;
    ApplyRate();
    return 0;
  }
  HRESULT get_Rate(double* rate) override {
    if (rate == nullptr) return E_POINTER;
    *rate = rate_;
    return 0;
  }

  // --- audio ---
  HRESULT put_Volume(long volume) override {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    volume_ = volume;
    // Both gains depend on volume and balance together, so a change to either recomputes the pair.
    platform::MixerGains(volume_, balance_, &voice_.gainLeft, &voice_.gainRight);
    return 0;
  }
  HRESULT get_Volume(long* volume) override {
    if (volume == nullptr) return E_POINTER;
    *volume = volume_;
    return 0;
  }
  HRESULT put_Balance(long balance) override {
    if (balance < DSBPAN_LEFT || balance > DSBPAN_RIGHT) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    balance_ = balance;
    platform::MixerGains(volume_, balance_, &voice_.gainLeft, &voice_.gainRight);
    return 0;
  }
  HRESULT get_Balance(long* balance) override {
    if (balance == nullptr) return E_POINTER;
    *balance = balance_;
    return 0;
  }

  // --- seeking ---
  HRESULT GetCurrentPosition(LONGLONG* position) override {
    if (position == nullptr) return E_POINTER;
    // Frame 66150 at 44100 Hz gives 15000000 units, or 1.5 seconds. A 32-bit frame number times
    // ten million still fits in 64 bits.
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    *position = connected_ ? LONGLONG((voice_.position >> 32) * 10000000ull / connected_->audio.rate) : 0;
    return 0;
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    *duration = connected_ ? LONGLONG(uint64_t(connected_->audio.frames) * 10000000ull / connected_->audio.rate) : 0;
    return 0;
  }

 private:
  ~FilterGraph() {
    {
      // Unlinked under the lock first, because the mixer must not see the voice once its samples
      // and the voice itself are destroyed.
      std::lock_guard<std::mutex> hold(platform::MixerLock());
      platform::MixerUnlink(&voice_);
    }
    for (Filter* f : filters_) f->Release();
  }

  HRESULT SetState(OAFilterState state) {
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    state_ = state;
    // Position is left alone, so Run resumes where Pause or Stop left it. A stream already at its
    // end stays silent until a seek moves it back.
    voice_.playing = state == State_Running && connected_ && voice_.position < (uint64_t(voice_.frames) << 32);
    return 0;
  }

  // Clears the voice's pointer before dropping the samples it points into. Volume, balance and
  // rate stay for the next stream.
  void Disconnect() {
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    state_ = State_Stopped;
    voice_.playing = false;
    voice_.data = nullptr;
    voice_.frames = 0;
    voice_.position = 0;
    connected_.reset();
  }

  // Under the mixer lock.
  void ApplyRate() {
    // The file's rate times the playback rate, rounded: 44100 at 1.5 gives 66150 Hz. The bounds
    // keep the result at 1 Hz or more and within 32 bits.
    const uint32_t rate = connected_ ? connected_->audio.rate : 22050;
    double hz = std::floor(rate * rate_ + 0.5);
    if (hz < 1.0) hz = 1.0;
    platform::MixerSetFrequency(&voice_, uint32_t(hz > 4e9 ? 4e9 : hz));
  }

  // The mixer's end of the stream, under its lock.
  static void OnEnd(platform::Voice*, void* context) {
    // The lock is already held and is not recursive, so neither this nor the poster may call a
    // graph method that takes it. With 16 events waiting the new one is dropped, but the message
    // is still posted.
    FilterGraph* graph = static_cast<FilterGraph*>(context);
    if (graph->eventCount_ < kMaxEvents) graph->events_[graph->eventCount_++] = EC_COMPLETE;
    if (graph->window_ != nullptr && g_post != nullptr)
      g_post(graph->window_, graph->message_, 0, LPARAM(graph->instance_));
  }

  static constexpr int kMaxEvents = 16;
  ULONG refs_ = 1;
  std::vector<Filter*> filters_;
  // Keeps the samples behind voice_.data alive, even after the source filter is gone.
  std::shared_ptr<Pcm> connected_;
  platform::Voice voice_;
  OAFilterState state_ = State_Stopped;
  double rate_ = 1.0;
  long volume_ = 0;
  long balance_ = 0;
  long events_[kMaxEvents] = {};
  int eventCount_ = 0;
  HWND window_ = nullptr;
  UINT message_ = 0;
  LONG_PTR instance_ = 0;
  long notifyFlags_ = 0;
};

}  // namespace

// The numbers must stay distinct, as they are all that tells these ids apart.
const CLSID CLSID_FilterGraph = MediaGuid(1);
const IID IID_IGraphBuilder = MediaGuid(2);
const IID IID_IMediaControl = MediaGuid(3);
const IID IID_IMediaEventEx = MediaGuid(4);
const IID IID_IMediaPosition = MediaGuid(5);
const IID IID_IBasicAudio = MediaGuid(6);
const IID IID_IMediaSeeking = MediaGuid(7);

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// A repeated call answers S_FALSE but still counts, so it needs its own CoUninitialize.
HRESULT CoInitializeEx(void*, DWORD) { return g_comInits++ == 0 ? 0 : S_FALSE; }

void CoUninitialize() {
  if (g_comInits > 0) --g_comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (g_comInits == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  if (clsid != CLSID_FilterGraph || !(context & CLSCTX_INPROC_SERVER)) return static_cast<HRESULT>(0x80040154u);
  FilterGraph* graph = new FilterGraph();
  // The graph starts with one reference and a successful query adds the caller's. The release then
  // drops the first, which deletes the graph if the interface was refused.
  const HRESULT hr = static_cast<IGraphBuilder*>(graph)->QueryInterface(iid, out);
  static_cast<IGraphBuilder*>(graph)->Release();
  return hr;
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, WCHAR* out, int outLength) {
  if (text == nullptr) return 0;
  // A negative length means NUL-terminated text and counts the NUL: "abc" gives 4. An explicit
  // length of 3 gives 3, and no NUL is added.
  const int n = length < 0 ? int(std::char_traits<char>::length(text)) + 1 : length;
  // An output length of 0 asks for the size needed, and nothing is written.
  if (outLength == 0) return n;
  if (out == nullptr || outLength < n) return 0;
  // Going through uint8_t keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  for (int i = 0; i < n; ++i) out[i] = WCHAR(uint8_t(text[i]));
  return n;
}

namespace platform {

void MediaSetPostMessage(MediaPostMessage post) { g_post = post; }

bool MediaGraphFormat(IGraphBuilder* graph, uint32_t* rate, uint16_t* channels, uint32_t* frames) {
  // The cast is unchecked, so the graph must be one that CoCreateInstance here made.
  return graph != nullptr && static_cast<FilterGraph*>(graph)->Format(rate, channels, frames);
}

}  // namespace platform
