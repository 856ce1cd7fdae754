// The user-data plug-in: its engine module, the extension on the seven
// object kinds (construction, destruction, copy) with its stream form, and
// the accessors. Every count and length a file states is checked against
// the bytes left in the sub-chunk before anything is allocated, and a read
// that stops half way leaves an object that destroys cleanly.
#include "engine/world/plugins/user_data/user_data.h"

#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

// The block each object carries at the offset its kind's registration returned. It owns the
// arrays, their names and their data.
struct UserDataExtension {
  int32_t numArrays;
  UserDataArray* arrays;
};

// Byte offset of the extension inside each owner kind, in the order of UserDataOwner; -1 means
// that the kind is not registered.
int32_t g_offsets[kUserDataOwnerCount] = {-1, -1, -1, -1, -1, -1, -1};

// Bytes of one array record before its name and its data, and the least
// bytes one element takes in a file.
enum : int64_t { kArrayHeadBytes = 12, kElementBytes = 4 };

// One helper serves both const and writable callers, so it drops const; callers given a const
// object must keep to reading.
UserDataExtension* ExtensionAt(const void* object, int32_t offset) {
  return reinterpret_cast<UserDataExtension*>(reinterpret_cast<uint8_t*>(const_cast<void*>(object)) + offset);
}

// Null for an owner out of range, a null object or a kind not registered, so the accessors built
// on it need a single null test.
UserDataExtension* Extension(UserDataOwner owner, const void* object) {
  if (owner < 0 || owner >= kUserDataOwnerCount || object == nullptr || g_offsets[owner] < 0) return nullptr;
  return ExtensionAt(object, g_offsets[owner]);
}

// Strings go before the table that points to them. A half-filled table is fine, since it was
// allocated zeroed and null entries are skipped. The record is reset at the end so that it names
// no freed memory.
void FreeArray(UserDataArray* a) {
  if (a->name != nullptr) EngineFree(a->name);
  if (a->format == kUserDataString && a->data != nullptr) {
    char** strings = static_cast<char**>(a->data);
    for (int32_t i = 0; i < a->numElements; ++i)
      if (strings[i] != nullptr) EngineFree(strings[i]);
  }
  if (a->data != nullptr) EngineFree(a->data);
  *a = UserDataArray{};
}

// Leaves the extension empty and ready for use again, which Copy and Read rely on when they
// replace what was there.
void FreeArrays(UserDataExtension* ext) {
  for (int32_t i = 0; i < ext->numArrays; ++i) FreeArray(&ext->arrays[i]);
  if (ext->arrays != nullptr) EngineFree(ext->arrays);
  ext->numArrays = 0;
  ext->arrays = nullptr;
}

// `text` must not be null. A null answer means the allocation failed, and callers treat it so.
char* CopyString(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(EngineMalloc(n, kUserDataMemoryHint));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

bool Streamed(const UserDataArray& a) { return a.format != kUserDataUnstreamed; }

// Fills `to` (zeroed) from the name, format and elements given; false when
// an allocation fails (what was made stays on `to` for FreeArray).
bool FillArray(UserDataArray* to, const char* name, int32_t format, int32_t n, const void* values) {
  // Set before the first allocation, because FreeArray needs the format to know whether the data
  // is a table of strings.
  to->format = format;
  if (name != nullptr && (to->name = CopyString(name)) == nullptr) return false;
  // With no values, no elements or a format that holds no data, the array succeeds empty with
  // numElements at 0. A caller that wants the stated count kept sets it afterwards, as Copy and
  // UserDataObjectAddArray do.
  if (values == nullptr || n <= 0 || format < kUserDataInt || format > kUserDataString) return true;
  if (format == kUserDataString) {
    char** strings = static_cast<char**>(EngineCalloc(static_cast<size_t>(n), sizeof(char*), kUserDataMemoryHint));
    if (strings == nullptr) return false;
    // The table and its count go onto `to` before any string is copied, so that a failure half way
    // leaves FreeArray everything it has to release.
    to->data = strings;
    to->numElements = n;
    const char* const* from = static_cast<const char* const*>(values);
    // A null string among the values is kept as null and is not a failure.
    for (int32_t i = 0; i < n; ++i)
      if (from[i] != nullptr && (strings[i] = CopyString(from[i])) == nullptr) return false;
    return true;
  }
  void* data = EngineMalloc(static_cast<size_t>(n) * kElementBytes, kUserDataMemoryHint);
  if (data == nullptr) return false;
  // Integers and floats both take 4 bytes, so one copy serves either: three elements are 12 bytes.
  std::memcpy(data, values, static_cast<size_t>(n) * kElementBytes);
  to->data = data;
  to->numElements = n;
  return true;
}

void* ModuleOpen(void* instance, int32_t, int32_t) { return instance; }
void* ModuleClose(void* instance, int32_t, int32_t) { return instance; }

// Makes the extension empty before Copy, Read or Destruct looks at it; FreeArrays would otherwise
// follow whatever pointer the memory held.
void* Construct(void* object, int32_t offset, int32_t) {
  *ExtensionAt(object, offset) = UserDataExtension{};
  return object;
}

void* Destruct(void* object, int32_t offset, int32_t) {
  FreeArrays(ExtensionAt(object, offset));
  return object;
}

// A deep copy: names, strings and numbers get memory of their own, so either object can be
// destroyed first. What the destination held before is freed, and null is returned when memory
// runs out.
void* Copy(void* destination, const void* source, int32_t offset, int32_t) {
  UserDataExtension* to = ExtensionAt(destination, offset);
  const UserDataExtension* from = ExtensionAt(source, offset);
  FreeArrays(to);
  if (from->numArrays <= 0) return destination;
  to->arrays = static_cast<UserDataArray*>(
      EngineCalloc(static_cast<size_t>(from->numArrays), sizeof(UserDataArray), kUserDataMemoryHint));
  if (to->arrays == nullptr) return nullptr;
  for (int32_t i = 0; i < from->numArrays; ++i) {
    const UserDataArray& a = from->arrays[i];
    // Raised before the record is filled, so that FreeArrays also reaches the one that failed.
    to->numArrays = i + 1;
    if (!FillArray(&to->arrays[i], a.name, a.format, a.numElements, a.data)) {
      // Never half a copy: the destination keeps nothing.
      FreeArrays(to);
      return nullptr;
    }
    // FillArray leaves the count at 0 for an array without data, so the source's count is put
    // back.
    to->arrays[i].numElements = a.numElements;
  }
  return destination;
}

// A cursor over one sub-chunk body: every read and every length is checked
// against the bytes the body still holds.
struct Reader {
  Stream* stream;
  int64_t left;

  bool Word(uint32_t* out) {
    uint8_t b[4];
    // The budget is tested before the stream is touched, so a short body does not run on into the
    // chunk after it.
    if (left < 4 || StreamRead(stream, b, 4) != 4) return Short();
    left -= 4;
    *out = GetU32(b);
    return true;
  }
  bool Bytes(void* out, int64_t n) {
    if (n > left || StreamRead(stream, out, static_cast<size_t>(n)) != static_cast<size_t>(n)) return Short();
    left -= n;
    return true;
  }
  // A text of `length` bytes as the file states it, NUL-terminated here
  // whether or not the file ends it with one.
  bool Text(uint32_t length, char** out) {
    if (length > left) return Short();
    // One byte more than the file states, for the terminator added below.
    char* text = static_cast<char*>(EngineMalloc(size_t(length) + 1, kUserDataMemoryHint));
    if (text == nullptr) return NoMemory();
    *out = text;
    if (!Bytes(text, length)) return false;
    text[length] = '\0';
    return true;
  }
  // The three raisers answer false, so that a caller can raise and fail in one return.
  static bool Short() {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return false;
  }
  static bool Bad() {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return false;
  }
  static bool NoMemory() {
    ErrorRaise(kPluginIdUserData, kErrorOutOfMemory);
    return false;
  }
};

// Reads one record: name length, name, format, element count, elements. On failure it frees
// nothing; what was allocated hangs on `a`, and the object's extension releases it later.
bool ReadArray(Reader* r, UserDataArray* a) {
  uint32_t nameLength = 0;
  if (!r->Word(&nameLength)) return false;
  // A length of 0 means no name, and the pointer stays null.
  if (nameLength > 0 && !r->Text(nameLength, &a->name)) return false;
  uint32_t format = 0, n = 0;
  if (!r->Word(&format) || !r->Word(&n)) return false;
  if (format < kUserDataInt || format > kUserDataString) return Reader::Bad();
  a->format = static_cast<int32_t>(format);
  // An element takes at least 4 bytes in the file, since even a string has its length word. With
  // 100 bytes left, 25 elements pass and 26 are refused before memory is asked for.
  if (int64_t(n) * kElementBytes > r->left) return Reader::Short();
  if (n == 0) return true;
  if (format != kUserDataString) {
    uint8_t* data = static_cast<uint8_t*>(EngineMalloc(size_t(n) * kElementBytes, kUserDataMemoryHint));
    if (data == nullptr) return Reader::NoMemory();
    // Data and count are set before the read, so a failed read still leaves a record that can be
    // freed.
    a->data = data;
    a->numElements = static_cast<int32_t>(n);
    return r->Bytes(data, int64_t(n) * kElementBytes);
  }
  char** strings = static_cast<char**>(EngineCalloc(n, sizeof(char*), kUserDataMemoryHint));
  if (strings == nullptr) return Reader::NoMemory();
  a->data = strings;
  a->numElements = static_cast<int32_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t length = 0;
    if (!r->Word(&length)) return false;
    // The length is read as signed, so 0 and anything from 0x80000000 up give a null string and
    // take no further bytes.
    if (static_cast<int32_t>(length) < 1) continue;  // a null string
    if (!r->Text(length, &strings[i])) return false;
  }
  return true;
}

Stream* Read(Stream* stream, int32_t length, void* object, int32_t offset, int32_t) {
  UserDataExtension* ext = ExtensionAt(object, offset);
  // A second user-data chunk on one object replaces the first.
  FreeArrays(ext);
  Reader r{stream, length};
  uint32_t count = 0;
  if (!r.Word(&count)) return nullptr;
  // Each record needs its 12 bytes of name length, format and count, so a body with 30 bytes left
  // can hold 2 records at most.
  if (int64_t(count) * kArrayHeadBytes > r.left) {
    Reader::Short();
    return nullptr;
  }
  if (count == 0) return stream;
  ext->arrays = static_cast<UserDataArray*>(EngineCalloc(count, sizeof(UserDataArray), kUserDataMemoryHint));
  if (ext->arrays == nullptr) {
    Reader::NoMemory();
    return nullptr;
  }
  // Counted as each record is begun, so that a failed read leaves exactly
  // the records there are to free.
  for (uint32_t i = 0; i < count; ++i) {
    ext->numArrays = static_cast<int32_t>(i) + 1;
    if (!ReadArray(&r, &ext->arrays[i])) return nullptr;
  }
  return stream;
}

// Must agree byte for byte with WriteArray. An array named "id" with three integers takes 4 for
// the name length, 3 for the name with its terminator, 8 for format and count, and 12 for the
// elements: 27.
int64_t ArraySize(const UserDataArray& a) {
  int64_t size = 4 + (a.name != nullptr ? int64_t(std::strlen(a.name)) + 1 : 0) + 8;
  if (a.format != kUserDataString) return size + int64_t(a.numElements) * kElementBytes;
  const char* const* strings = static_cast<const char* const*>(a.data);
  for (int32_t i = 0; i < a.numElements; ++i) {
    size += 4;
    if (strings != nullptr && strings[i] != nullptr) size += int64_t(std::strlen(strings[i])) + 1;
  }
  return size;
}

// Starts from the 4 bytes of the array count, yet answers 0 when no array is to be streamed. The
// sum is kept in 64 bits so that a total too large for the result is seen and answered with -1.
int32_t GetSize(const void* object, int32_t offset, int32_t) {
  const UserDataExtension* ext = ExtensionAt(object, offset);
  int64_t size = 4;
  bool any = false;
  for (int32_t i = 0; i < ext->numArrays; ++i) {
    if (!Streamed(ext->arrays[i])) continue;
    any = true;
    size += ArraySize(ext->arrays[i]);
  }
  if (!any) return 0;
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

bool PutWord(Stream* stream, uint32_t value) {
  uint8_t b[4];
  PutU32(b, value);
  return StreamWrite(stream, b, 4) != nullptr;
}

// The length includes the terminator, which keeps null and empty apart: null is written as length
// 0, an empty string as length 1 and one zero byte. Reader::Text and ReadArray turn them back into
// the same two.
bool WriteText(Stream* stream, const char* text) {
  if (text == nullptr) return PutWord(stream, 0);
  const size_t n = std::strlen(text) + 1;
  return PutWord(stream, static_cast<uint32_t>(n)) && StreamWrite(stream, text, n) != nullptr;
}

bool WriteArray(Stream* stream, const UserDataArray& a) {
  if (!WriteText(stream, a.name) || !PutWord(stream, static_cast<uint32_t>(a.format)) ||
      !PutWord(stream, static_cast<uint32_t>(a.numElements)))
    return false;
  for (int32_t i = 0; i < a.numElements; ++i) {
    if (a.format == kUserDataString) {
      if (!WriteText(stream, a.data != nullptr ? static_cast<char* const*>(a.data)[i] : nullptr)) return false;
    } else {
      // An array may state elements without having data; zeros are written for them so that the
      // body matches the count before it. A float goes out as its bits, unconverted.
      uint32_t word = 0;
      if (a.data != nullptr) std::memcpy(&word, static_cast<const uint8_t*>(a.data) + 4 * size_t(i), 4);
      if (!PutWord(stream, word)) return false;
    }
  }
  return true;
}

Stream* Write(Stream* stream, int32_t, const void* object, int32_t offset, int32_t) {
  const UserDataExtension* ext = ExtensionAt(object, offset);
  uint32_t written = 0;
  // The count stands ahead of the records, so the streamed arrays are counted in a pass of their
  // own. Both passes use the same test, or the count would not match what follows.
  for (int32_t i = 0; i < ext->numArrays; ++i) written += Streamed(ext->arrays[i]) ? 1 : 0;
  if (!PutWord(stream, written)) return nullptr;
  for (int32_t i = 0; i < ext->numArrays; ++i)
    if (Streamed(ext->arrays[i]) && !WriteArray(stream, ext->arrays[i])) return nullptr;
  return stream;
}

// Skips arrays without data, while ArrayAt indexes them all. With three arrays and no data in the
// middle one this answers 2, and the last is still at index 2; UserDataObjectGetArrayCount gives
// the full 3.
int32_t CountWithData(const UserDataExtension* ext) {
  if (ext == nullptr) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < ext->numArrays; ++i) n += ext->arrays[i].data != nullptr ? 1 : 0;
  return n;
}

UserDataArray* ArrayAt(const UserDataExtension* ext, int32_t i) {
  if (ext == nullptr || i < 0 || i >= ext->numArrays) return nullptr;
  return &ext->arrays[i];
}

// Tests data as well as the index, because numElements can be above 0 while data is null.
bool InRange(const UserDataArray* array, int32_t i) {
  return array != nullptr && array->data != nullptr && i >= 0 && i < array->numElements;
}

// Run when the engine terminates. Afterwards Extension answers null for every kind until a new
// attach records new offsets.
void ForgetOffsets() {
  for (int32_t& offset : g_offsets) offset = -1;
}

// One kind's registration: its extension, then its stream callbacks.
template <typename Register, typename RegisterStream>
bool RegisterOn(UserDataOwner owner, Register reg, RegisterStream regStream) {
  const int32_t offset = reg(sizeof(UserDataExtension), kPluginIdUserData, Construct, Destruct, Copy);
  if (offset < 0) return false;
  // Recorded as soon as the extension exists, for the accessors find it by this offset; the
  // callbacks are handed theirs as an argument.
  g_offsets[owner] = offset;
  return regStream(kPluginIdUserData, Read, Write, GetSize) >= 0;
}

}  // namespace

int32_t UserDataPluginAttach() {
  // Registered before anything that sets an offset, so that the offsets are cleared even if a
  // later step of the attach fails.
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  if (EngineRegisterPlugin(0, kPluginIdUserData, ModuleOpen, ModuleClose) < 0) return 0;
  // Stops at the first kind that fails; the kinds before it keep their registration and their
  // offsets.
  const bool ok = RegisterOn(kUserDataGeometry, GeometryRegisterPlugin, GeometryRegisterPluginStream) &&
                  RegisterOn(kUserDataWorldSector, WorldSectorRegisterPlugin, WorldSectorRegisterPluginStream) &&
                  RegisterOn(kUserDataFrame, FrameRegisterPlugin, FrameRegisterPluginStream) &&
                  RegisterOn(kUserDataCamera, CameraRegisterPlugin, CameraRegisterPluginStream) &&
                  RegisterOn(kUserDataLight, LightRegisterPlugin, LightRegisterPluginStream) &&
                  RegisterOn(kUserDataMaterial, MaterialRegisterPlugin, MaterialRegisterPluginStream) &&
                  RegisterOn(kUserDataTexture, TextureRegisterPlugin, TextureRegisterPluginStream);
  return ok ? 1 : 0;
}

int32_t UserDataGeometryGetNumArrays(const Geometry* geometry) {
  return CountWithData(Extension(kUserDataGeometry, geometry));
}
int32_t UserDataFrameGetNumArrays(const Frame* frame) { return CountWithData(Extension(kUserDataFrame, frame)); }
int32_t UserDataMaterialGetNumArrays(const Material* material) {
  return CountWithData(Extension(kUserDataMaterial, material));
}

UserDataArray* UserDataGeometryGetArray(const Geometry* geometry, int32_t i) {
  return ArrayAt(Extension(kUserDataGeometry, geometry), i);
}
UserDataArray* UserDataFrameGetArray(const Frame* frame, int32_t i) {
  return ArrayAt(Extension(kUserDataFrame, frame), i);
}
UserDataArray* UserDataMaterialGetArray(const Material* material, int32_t i) {
  return ArrayAt(Extension(kUserDataMaterial, material), i);
}

int32_t UserDataArrayGetNumElements(const UserDataArray* array) {
  return array != nullptr ? array->numElements : 0;
}

// Answers the raw element: a string as its pointer, a number as its 32 bits. A float of 1.0 gives
// 0x3F800000, and an integer of -1 gives 0xFFFFFFFF without sign extension where uintptr_t is
// wider. A 0 may be a stored zero or a refusal.
uintptr_t UserDataArrayGetElement(const UserDataArray* array, int32_t i) {
  if (!InRange(array, i)) return 0;
  if (array->format == kUserDataString) return reinterpret_cast<uintptr_t>(static_cast<char**>(array->data)[i]);
  if (array->format != kUserDataInt && array->format != kUserDataFloat) return 0;
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(array->data) + 4 * size_t(i), 4);
  return word;
}

// The format must match exactly: a float array answers 0 here and is not converted.
int32_t UserDataArrayGetInt(const UserDataArray* array, int32_t i) {
  if (!InRange(array, i) || array->format != kUserDataInt) return 0;
  int32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(array->data) + 4 * size_t(i), 4);
  return value;
}

float UserDataArrayGetFloat(const UserDataArray* array, int32_t i) {
  if (!InRange(array, i) || array->format != kUserDataFloat) return 0.0f;
  float value;
  std::memcpy(&value, static_cast<const uint8_t*>(array->data) + 4 * size_t(i), 4);
  return value;
}

// The text still belongs to the array and goes when the array is freed. Null stands for a null
// element as well as for a wrong index or format.
const char* UserDataArrayGetString(const UserDataArray* array, int32_t i) {
  if (!InRange(array, i) || array->format != kUserDataString) return nullptr;
  return static_cast<char**>(array->data)[i];
}

int32_t UserDataObjectGetArrayCount(UserDataOwner owner, const void* object) {
  const UserDataExtension* ext = Extension(owner, object);
  return ext != nullptr ? ext->numArrays : 0;
}

UserDataArray* UserDataObjectGetArray(UserDataOwner owner, const void* object, int32_t i) {
  return ArrayAt(Extension(owner, object), i);
}

UserDataArray* UserDataObjectAddArray(UserDataOwner owner, void* object, const char* name, int32_t format,
                                      int32_t numElements, const void* values) {
  UserDataExtension* ext = Extension(owner, object);
  if (ext == nullptr || numElements < 0 || format < kUserDataUnstreamed || format > kUserDataString) {
    ErrorRaise(kPluginIdUserData, kErrorBadArgument);
    return nullptr;
  }
  // Built apart from the extension, so that a failed allocation leaves the object's arrays as they
  // were.
  UserDataArray made{};
  if (!FillArray(&made, name, format, numElements, values)) {
    FreeArray(&made);
    ErrorRaise(kPluginIdUserData, kErrorOutOfMemory);
    return nullptr;
  }
  // Keeps the stated count even when `values` is null; the elements then read as 0 or null and are
  // written as zeros.
  made.numElements = numElements;
  // The block may move as it grows, so array pointers handed out earlier must be fetched again
  // after an add.
  auto* grown = static_cast<UserDataArray*>(EngineRealloc(
      ext->arrays, (static_cast<size_t>(ext->numArrays) + 1) * sizeof(UserDataArray), kUserDataMemoryHint));
  if (grown == nullptr) {
    FreeArray(&made);
    ErrorRaise(kPluginIdUserData, kErrorOutOfMemory);
    return nullptr;
  }
  ext->arrays = grown;
  // A plain member copy passes the name and data to the extension, which is why `made` is not
  // freed on this path.
  ext->arrays[ext->numArrays] = made;
  return &ext->arrays[ext->numArrays++];
}

const char* UserDataOwnerName(UserDataOwner owner) {
  // The names must stay in the order of UserDataOwner, as the value is the index.
  static const char* const kNames[kUserDataOwnerCount] = {"geometry", "sector", "frame",  "camera",
                                                           "light",    "material", "texture"};
  return owner >= 0 && owner < kUserDataOwnerCount ? kNames[owner] : "?";
}
