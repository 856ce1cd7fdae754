// The 16-byte identifiers that the COM-style stand-ins (input devices, the
// media graph) name their device kinds, object types and interfaces with.
// Only equality matters here; the values are our own.
#pragma once

#include <cstdint>
#include <cstring>

#ifndef PILLWICK_GUID_DEFINED
#define PILLWICK_GUID_DEFINED
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif
