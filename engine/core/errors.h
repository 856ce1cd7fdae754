// Error records: one pending record per engine. The first failure stays
// until it is read back; later ones are dropped. The record lives in static
// storage, so errors raised before the engine is open (late registrations,
// a failed open, allocation failures during initialisation) are kept too.
#pragma once

#include <cstdint>

struct ErrorRecord {
  int32_t pluginId = 0;
  uint32_t code = 0x80000000u;
};

// Plug-in ids that raise: the core, the world layer; other plug-ins use
// their own registered id.
enum : int32_t {
  kPluginIdCore = 1,
  kPluginIdWorld = 2,
};

// Common codes (bit 31 set; stored with plug-in id 0).
enum : uint32_t {
  kErrorNone = 0x80000000u,
  kErrorWrongState = 0x80000001u,
  kErrorStreamOpen = 0x80000002u,
  kErrorBadArgument = 0x80000003u,
  kErrorBadChunk = 0x80000004u,  // version outside the window, or invalid content
  kErrorImageDepth = 0x80000008u,
  kErrorDepthUnsupported = 0x80000009u,
  kErrorImageSizesDiffer = 0x8000000Au,
  kErrorConversionUnsupported = 0x8000000Cu,
  kErrorRasterFormat = 0x8000000Du,
  kErrorRasterLock = 0x8000000Eu,
  kErrorNoRasterFormat = 0x8000000Fu,
  kErrorRasterUnlock = 0x80000011u,
  kErrorOutOfMemory = 0x80000013u,
  kErrorNullArgument = 0x80000016u,
  kErrorRegistration = 0x80000017u,  // late, or duplicate plug-in id
  kErrorSettingsBlock = 0x80000018u,
  kErrorShortRead = 0x8000001Au,
  kErrorWriteFailed = 0x8000001Cu,
  kErrorNameTooLong = 0x8000001Eu,
};

// Core codes (plug-in id 1).
enum : uint32_t {
  kErrorDeviceRaster = 2,
  kErrorEndOfStream = 5,
  kErrorResourceArena = 12,
  kErrorStreamAccess = 13,  // the stream's type does not allow the access
  kErrorStreamType = 14,    // a stream type outside 1 to 4
  kErrorNoDrawingTarget = 21,
  kErrorTextureNotFound = 22,
  kErrorDeviceMessage = 24,
  kErrorZeroVector = 25,
};

// Stores the record when none is pending (a common code keeps plug-in id 0).
ErrorRecord* ErrorSet(ErrorRecord* record);
// Copies the pending record out and empties it.
ErrorRecord* ErrorGetAndClear(ErrorRecord* out);
// The further values (a text, a size, a limit) belong to the raise site and
// are not kept.
uint32_t ErrorCodeMake(uint32_t code, ...);

// A raise: {plug-in id, code} handed to ErrorSet.
void ErrorRaise(int32_t pluginId, uint32_t code);
// The pending record without clearing it.
ErrorRecord ErrorPeek();

// True when a record says a reader ran out of bytes: what a file that
// ends early gives, where other damage gives other codes.
bool ErrorRanOutOfBytes(const ErrorRecord& record);

// The error module (0x40F): opening empties the record. It counts how often
// it is open and remembers its offset (-1 before its first open).
void* ErrorModuleOpen(void* instance, int32_t offset, int32_t size);
void* ErrorModuleClose(void* instance, int32_t offset, int32_t size);
int32_t ErrorModuleGetOpenCount();
int32_t ErrorModuleGetOffset();
