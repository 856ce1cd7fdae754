// Our DirectShow for MP3 streams: a filter graph with a file source and
// an audio renderer, driven through the graph builder, media control,
// media event, position, seeking and basic-audio interfaces, plus COM's
// start-up and object creation. The source reads the file whole and
// decodes it with libmpg123; the renderer plays the samples as one voice
// of the sound mixer (mixer.h), resampled from the file's rate. When the
// stream ends the graph queues EC_COMPLETE and posts its notify message
// to the notify window through the message poster the shell installs.
#pragma once

#include <cstdint>

#include "platform/win32/guid.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32_types.h"

typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef int64_t LONGLONG;
typedef double REFTIME;
typedef long OAFilterState;
typedef LONG_PTR OAHWND;

enum : HRESULT {
  S_FALSE = 1,
  E_ABORT = static_cast<HRESULT>(0x80004004u),
  E_POINTER = static_cast<HRESULT>(0x80004003u),
  E_NOTIMPL = static_cast<HRESULT>(0x80004001u),
  VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u),
  VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u),
  VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u),
  VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu),
};

enum : long { EC_COMPLETE = 0x01 };
enum : OAFilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum : DWORD { CLSCTX_INPROC_SERVER = 0x1, COINIT_APARTMENTTHREADED = 0x2 };
constexpr UINT CP_ACP = 0;
// WM_APP comes with the window calls (platform/win32/user32.h).

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaPosition;
extern const IID IID_IBasicAudio;
extern const IID IID_IMediaSeeking;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IPin : public IUnknown {
 protected:
  ~IPin() = default;
};

class IBaseFilter : public IUnknown {
 public:
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT Stop() = 0;

 protected:
  ~IBaseFilter() = default;
};

class IEnumFilters : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;

 protected:
  ~IEnumFilters() = default;
};

class IGraphBuilder : public IUnknown {
 public:
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  // S_FALSE, with the filter made, when the file's stream ends before the
  // frames its header counts (it plays up to where it ends);
  // VFW_E_UNKNOWN_FILE_TYPE when no frame of it decodes.
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT Render(IPin* pin) = 0;

 protected:
  ~IGraphBuilder() = default;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;

 protected:
  ~IMediaControl() = default;
};

class IMediaEventEx : public IUnknown {
 public:
  virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) = 0;
  virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
  virtual HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) = 0;
  virtual HRESULT SetNotifyFlags(long flags) = 0;

 protected:
  ~IMediaEventEx() = default;
};

class IMediaPosition : public IUnknown {
 public:
  virtual HRESULT get_Duration(REFTIME* seconds) = 0;
  virtual HRESULT put_CurrentPosition(REFTIME seconds) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* seconds) = 0;
  virtual HRESULT put_Rate(double rate) = 0;
  virtual HRESULT get_Rate(double* rate) = 0;

 protected:
  ~IMediaPosition() = default;
};

class IBasicAudio : public IUnknown {
 public:
  virtual HRESULT put_Volume(long volume) = 0;
  virtual HRESULT get_Volume(long* volume) = 0;
  virtual HRESULT put_Balance(long balance) = 0;
  virtual HRESULT get_Balance(long* balance) = 0;

 protected:
  ~IBasicAudio() = default;
};

// Positions and durations in 100 ns units.
class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;

 protected:
  ~IMediaSeeking() = default;
};

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// ANSI text to UTF-16 (the ANSI code page is Latin-1 here); answers the
// characters written including the NUL, or 0 when out is too small.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, WCHAR* out, int outLength);

namespace platform {

// The message poster that graphs notify their window through: the
// window's PostMessageA once the shell installs it. Until then (and in
// tests that install their own) a graph's completion is only queued.
typedef BOOL (*MediaPostMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void MediaSetPostMessage(MediaPostMessage post);

// The connected stream's format (for diagnostics); false when the graph
// has no stream connected.
bool MediaGraphFormat(IGraphBuilder* graph, uint32_t* rate, uint16_t* channels, uint32_t* frames);

// A whole MP3 decoded to 16-bit samples at the file's rate.
struct DecodedAudio {
  int16_t* samples = nullptr;  // interleaved, owned (free with FreeDecodedAudio)
  uint32_t frames = 0;
  uint32_t rate = 0;
  uint16_t channels = 0;
  // The stream ends before the frames its header counts: the file was cut.
  bool cutShort = false;
};
// Decodes up to the last good frame; false when no frame decodes.
bool DecodeMp3(const uint8_t* bytes, size_t size, DecodedAudio* out);
void FreeDecodedAudio(DecodedAudio* audio);

}  // namespace platform
