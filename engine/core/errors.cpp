// The pending error record and the error module.
#include "engine/core/errors.h"

namespace {

// Keeps one pending failure, plus the open count and offset of the error module. ErrorRaise builds
// a record and hands it to ErrorSet, which stores it only while the slot is empty, so the first
// failure stays until ErrorGetAndClear or ErrorModuleOpen empties it.
ErrorRecord g_pendingError;
int32_t g_moduleOffset = -1;
int32_t g_moduleOpens = 0;

bool IsEmpty(const ErrorRecord& record) { return record.pluginId == 0 && record.code == kErrorNone; }

}  // namespace

ErrorRecord* ErrorSet(ErrorRecord* record) {
  if (record == nullptr || !IsEmpty(g_pendingError)) return record;
  // Bit 31 marks a common code: {1, 0x80000013} is stored as {0, 0x80000013}, while {1, 5} keeps
  // its id.
  g_pendingError.pluginId = (record->code & 0x80000000u) != 0 ? 0 : record->pluginId;
  g_pendingError.code = record->code;
  return record;
}

ErrorRecord* ErrorGetAndClear(ErrorRecord* out) {
  if (out != nullptr) *out = g_pendingError;
  g_pendingError = ErrorRecord();
  return out;
}

uint32_t ErrorCodeMake(uint32_t code, ...) { return code; }

void ErrorRaise(int32_t pluginId, uint32_t code) {
  ErrorRecord record;
  record.pluginId = pluginId;
  record.code = ErrorCodeMake(code);
  ErrorSet(&record);
}

ErrorRecord ErrorPeek() { return g_pendingError; }

bool ErrorRanOutOfBytes(const ErrorRecord& record) {
  // The code alone identifies a short read; 5 lacks bit 31, so it counts only together with the
  // core's id.
  return record.code == kErrorShortRead || (record.pluginId == kPluginIdCore && record.code == kErrorEndOfStream);
}

void* ErrorModuleOpen(void* instance, int32_t offset, int32_t /*size*/) {
  g_moduleOffset = offset;
  ++g_moduleOpens;
  g_pendingError = ErrorRecord();
  return instance;
}

void* ErrorModuleClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
  --g_moduleOpens;
  return instance;
}

int32_t ErrorModuleGetOpenCount() { return g_moduleOpens; }
int32_t ErrorModuleGetOffset() { return g_moduleOffset; }
