// User data: named arrays of integers, floats or strings that a modelling
// tool exported with an object, carried by geometries, world sectors,
// frames, cameras, lights, materials and textures. The arrays travel with
// the object's stream and its copies; the town takes its surface codes and
// object names from them.
#pragma once

#include <cstdint>

struct Frame;
struct Geometry;
struct Material;

enum : uint32_t {
  kPluginIdUserData = 0x11F,
  kUserDataMemoryHint = 0x3011F,
};

enum UserDataFormat : int32_t {
  kUserDataUnstreamed = 0,  // kept in memory, never written
  kUserDataInt = 1,
  kUserDataFloat = 2,
  kUserDataString = 3,
};

// The object kinds, in the order their extensions are registered.
enum UserDataOwner : int32_t {
  kUserDataGeometry,
  kUserDataWorldSector,
  kUserDataFrame,
  kUserDataCamera,
  kUserDataLight,
  kUserDataMaterial,
  kUserDataTexture,
  kUserDataOwnerCount,
};

struct UserDataArray {
  char* name;  // null when it has none
  int32_t format;
  int32_t numElements;
  // numElements 32-bit integers or floats, or numElements string pointers
  // (each null or NUL-terminated); null when there is no data.
  void* data;
};

int32_t UserDataPluginAttach();

// Arrays whose data pointer is set.
int32_t UserDataGeometryGetNumArrays(const Geometry* geometry);
int32_t UserDataFrameGetNumArrays(const Frame* frame);
int32_t UserDataMaterialGetNumArrays(const Material* material);
// Array i, for i below the object's full array count, else null.
UserDataArray* UserDataGeometryGetArray(const Geometry* geometry, int32_t i);
UserDataArray* UserDataFrameGetArray(const Frame* frame, int32_t i);
UserDataArray* UserDataMaterialGetArray(const Material* material, int32_t i);

int32_t UserDataArrayGetNumElements(const UserDataArray* array);
// Element i as a word wide enough for a string pointer: an integer, the
// bits of a float, or the pointer; 0 when i is out of range.
uintptr_t UserDataArrayGetElement(const UserDataArray* array, int32_t i);
// Typed reads: 0, 0.0 or null when i is out of range or the array holds
// another type.
int32_t UserDataArrayGetInt(const UserDataArray* array, int32_t i);
float UserDataArrayGetFloat(const UserDataArray* array, int32_t i);
const char* UserDataArrayGetString(const UserDataArray* array, int32_t i);

// Any of the seven kinds. The count is every array the object holds.
int32_t UserDataObjectGetArrayCount(UserDataOwner owner, const void* object);
UserDataArray* UserDataObjectGetArray(UserDataOwner owner, const void* object, int32_t i);
// For the tools that author sample data: appends an array with a copy of
// `name` (may be null) and of `values` (numElements ints or floats, or
// numElements `const char*`, each may be null). Null on failure, the
// object unchanged.
UserDataArray* UserDataObjectAddArray(UserDataOwner owner, void* object, const char* name, int32_t format,
                                      int32_t numElements, const void* values);
// The name of a kind as tools print it: geometry, sector, frame, camera,
// light, material, texture.
const char* UserDataOwnerName(UserDataOwner owner);
