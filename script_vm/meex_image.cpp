// MeexImage: the file grammar of the twelve sections, read with every count
// and blob checked against the bytes that remain, and written back.
#include "script_vm/meex_image.h"

#include "script_vm/byte_reader.h"

namespace {

// Parse reads the header, then the code records counted in it, passes the reader on to
// ParseSections and keeps what is left as the trailer. One ByteReader moves forward through the
// sections in file order, so a section read with a wrong length would shift those after it. The
// object count of section 7 is carried on to check the children of pages and dialogs. Write goes
// the same way with a ByteWriter and takes counts and blob sizes from the vectors, so a change of
// layout has to be made in both directions.
constexpr uint32_t kMaxMappedId = kMeexMaxMappedId;
// The custom-value store is not in the file, so its size is not bounded by
// the file's: a count beyond this (a 4 MB store) is taken as memory that
// cannot be had.
constexpr uint32_t kMaxCustomValues = 1u << 20;

// Splits a blob of exactly `count` NUL-terminated names.
bool ReadNames(ByteReader& in, uint32_t size, uint32_t count, std::vector<std::string*> names) {
  // The size comes from the file, so it is held against the remaining bytes before the blob is
  // looked at.
  if (size > in.Remaining()) return false;
  const uint8_t* blob = in.Here();
  // The loop below finds the end of a name by its NUL and does not look at `size`; it relies on
  // this check and on `names` having no more than `count` entries.
  if (!BlobHoldsNames(blob, size, count)) return false;
  const char* p = reinterpret_cast<const char*>(blob);
  for (std::string* name : names) {
    name->assign(p);
    // The extra 1 steps over the NUL: in a blob of "ab" and "c", p moves on by 3 and then by 2.
    p += name->size() + 1;
  }
  return in.Skip(size);
}

// Collects pointers to one string member of the items, in their order, so that ReadNames can fill
// any kind of record. The pointers lead into the vector's elements, so the vector must have its
// final size before this call and must not be resized until the names are read.
template <typename T, typename F>
std::vector<std::string*> NamesOf(std::vector<T>& items, F field) {
  std::vector<std::string*> out;
  for (T& item : items) out.push_back(&(item.*field));
  return out;
}

// A count whose records (at least `recordSize` bytes each) fit the rest.
bool CountFits(const ByteReader& in, uint32_t count, size_t recordSize) {
  // Dividing instead of multiplying keeps a huge count from overflowing: with 100 bytes left and
  // 12-byte records, 8 pass and 9 do not. Callers test this before resize, so a false count cannot
  // ask for more records than the file could hold.
  return recordSize == 0 || count <= in.Remaining() / recordSize;
}

// Reads pages or dialogs, which differ here in record size and in where the child count stands.
// Each record is followed directly by its own children, and the names of the whole list come after
// the last one.
bool ReadContainers(ByteReader& in, std::vector<MeexImage::Container>& list, bool& named, size_t recordSize,
                    size_t childCountOffset, uint32_t objectCount) {
  uint32_t n = 0, b = 0;
  if (!in.U32(&n) || !in.U32(&b) || !CountFits(in, n, recordSize)) return false;
  list.resize(n);
  for (MeexImage::Container& c : list) {
    c.record.resize(recordSize);
    if (!in.Bytes(c.record.data(), recordSize)) return false;
    uint32_t children = 0;
    // The child count is the last four bytes of the record, at 64 of 68 for a page and at 60 of 64
    // for a dialog. It is copied out because the record is a plain byte array.
    std::memcpy(&children, c.record.data() + childCountOffset, 4);
    if (!CountFits(in, children, 4)) return false;
    c.children.resize(children);
    for (uint32_t& child : c.children) {
      if (!in.U32(&child)) return false;
      // A child is an object's position plus 8. With three objects 8, 9 and 10 pass, while 7 and
      // 11 are refused; the first test keeps the unsigned subtraction from wrapping.
      if (child < 8 || child - 8 >= objectCount) return false;
    }
  }
  named = b > 0;
  return b == 0 || ReadNames(in, b, n, NamesOf(list, &MeexImage::Container::name));
}

// Reads the records of sections 10 and 11, two 4-byte words each. The caller has already read the
// blob size that stands before them and reads the names afterwards.
bool ReadFunctions(ByteReader& in, std::vector<MeexImage::Function>& list, uint32_t n) {
  if (!CountFits(in, n, 8)) return false;
  list.resize(n);
  for (MeexImage::Function& f : list)
    if (!in.U32(&f.unused) || !in.U32(&f.index)) return false;
  return true;
}

// The bound itself is refused, so 1048575 is the largest id that passes.
bool MaxIdFits(const std::vector<uint32_t>& ids) {
  for (uint32_t id : ids)
    if (id >= kMaxMappedId) return false;
  return true;
}

// Returns false at the first fault, with `m` filled up to that point; Parse turns this into
// kLoadCorrupt. `n` and `b` are reused from section to section as record count and blob size.
bool ParseSections(ByteReader& in, MeexImage& m) {
  uint32_t n = 0, b = 0;
  // 1 string pool
  if (!in.U32(&n) || !CountFits(in, n, 4)) return false;
  // The ids stand as one block before the names, so they are read first and matched to the names
  // by position.
  std::vector<uint32_t> ids(n);
  for (uint32_t& id : ids)
    if (!in.U32(&id)) return false;
  if (!MaxIdFits(ids) || !in.U32(&b)) return false;
  m.pool.resize(n);
  for (uint32_t i = 0; i < n; ++i) m.pool[i].value = ids[i];
  // An empty pool with an empty blob is accepted as it is; any other pair, such as a count without
  // a blob, has to pass ReadNames.
  if ((n != 0 || b != 0) && !ReadNames(in, b, n, NamesOf(m.pool, &MeexImage::NamedValue::name))) return false;
  // 2 event names
  uint32_t a = 0, c = 0;
  if (!in.U32(&a) || !in.U32(&c) || !in.U32(&b)) return false;
  // The sum is made in 64 bits: 0xFFFFFFFF and 1 would add up to 0 in 32 bits and pass.
  if ((uint64_t(a) + c) * 4 > in.Remaining()) return false;
  m.objectEvents.resize(a);
  m.containerEvents.resize(c);
  for (auto& e : m.objectEvents)
    if (!in.U32(&e.value)) return false;
  for (auto& e : m.containerEvents)
    if (!in.U32(&e.value)) return false;
  m.eventNames = b > 0;
  if (b > 0) {
    // One blob serves both lists, object events first, so the pointers are joined in that order.
    std::vector<std::string*> names = NamesOf(m.objectEvents, &MeexImage::NamedValue::name);
    for (auto& e : m.containerEvents) names.push_back(&e.name);
    if (!ReadNames(in, b, a + c, names)) return false;
  }
  // 3 entry points
  if (!in.U32(&n) || !in.U32(&b)) return false;
  if (b == 0) {
    m.entryCountWithoutNames = n;
  } else {
    // An entry takes at least 5 bytes, a lone NUL as its name and a 4-byte value. The values come
    // after the whole blob.
    if (!CountFits(in, n, 5)) return false;
    m.entryPoints.resize(n);
    if (!ReadNames(in, b, n, NamesOf(m.entryPoints, &MeexImage::NamedValue::name))) return false;
    for (auto& e : m.entryPoints)
      if (!in.U32(&e.value)) return false;
  }
  // 4 textures
  if (!in.U32(&n) || !CountFits(in, n, 8)) return false;
  m.textures.resize(n);
  // Textures are stored by column: all ids, then all values, then the names, then one flag byte
  // each. The flags are there only when the names are.
  for (auto& t : m.textures)
    if (!in.U32(&t.id) || t.id >= kMaxMappedId) return false;
  for (auto& t : m.textures)
    if (!in.U32(&t.value)) return false;
  if (!in.U32(&b)) return false;
  m.textureNames = b > 0;
  if (b > 0) {
    if (!ReadNames(in, b, n, NamesOf(m.textures, &MeexImage::Texture::name))) return false;
    for (auto& t : m.textures)
      if (!in.Bytes(&t.flags, 1)) return false;
  }
  // 5 fonts
  if (!in.U32(&n) || !in.U32(&b) || !CountFits(in, n, MeexImage::kFontRecordSize)) return false;
  m.fonts.resize(n);
  for (auto& f : m.fonts) {
    f.record.resize(MeexImage::kFontRecordSize);
    if (!in.Bytes(f.record.data(), f.record.size())) return false;
  }
  m.fontNames = b > 0;
  if (b > 0) {
    std::vector<std::string*> names;
    // A font has two names side by side in the blob, which is why 2 * n are expected. The doubling
    // cannot overflow, as n was limited by the 7200-byte records.
    for (auto& f : m.fonts) {
      names.push_back(&f.name);
      names.push_back(&f.textureName);
    }
    if (!ReadNames(in, b, 2 * n, names)) return false;
  }
  // 6 variables: names walked by their recorded lengths
  if (!in.U32(&n) || !in.U32(&b) || !CountFits(in, n, 12)) return false;
  m.variables.resize(n);
  for (auto& v : m.variables) {
    if (!in.Bytes(&v.nameLength, 2) || !in.Bytes(&v.count, 2) || !in.U32(&v.typeWord) || !in.U32(&v.number)) return false;
    // A negative length would become a huge size_t in the walk below.
    if (v.nameLength < 0 || v.count < 0) return false;
  }
  if (b > in.Remaining()) return false;
  {
    const char* blob = reinterpret_cast<const char*>(in.Here());
    size_t position = 0;
    for (auto& v : m.variables) {
      const size_t length = static_cast<size_t>(v.nameLength);
      // The length must leave room for the NUL within the blob. For "ab" and "c" in 5 bytes with
      // lengths 2 and 1, position goes 0, 3, 5; a further variable would find position equal to b
      // and be refused.
      if (length >= b - position || position >= b || blob[position + length] != '\0') return false;
      v.name.assign(blob + position, length);
      // The recorded length could span two names, so a NUL inside the name is refused too.
      if (v.name.find('\0') != std::string::npos) return false;
      position += length + 1;
    }
    // Bytes left over after the last name mean that lengths and blob size disagree.
    if (position != b) return false;
    in.Skip(b);
  }
  // 7 objects
  uint32_t t = 0;
  if (!in.U32(&t) || !in.U32(&m.plainObjectCount) || !in.U32(&b) ||
      !CountFits(in, t, MeexImage::kObjectRecordSize))
    return false;
  m.objects.resize(t);
  uint32_t plain = 0;
  uint64_t customValues = 0;
  for (auto& o : m.objects) {
    if (!in.Bytes(o.record, sizeof o.record)) return false;
    if (o.ClassId() == -1) ++plain;
    customValues += o.CustomCount();
  }
  // The stored number of objects with class id -1 must equal the number counted, and the objects
  // together may not claim more custom values than the header announces.
  if (plain != m.plainObjectCount || customValues > m.CustomValueCount()) return false;
  if ((t != 0 || b != 0) && !ReadNames(in, b, t, NamesOf(m.objects, &MeexImage::Object::name))) return false;
  // 8, 9 pages and dialogs
  if (!ReadContainers(in, m.pages, m.pageNames, MeexImage::kPageRecordSize, 64, t)) return false;
  if (!ReadContainers(in, m.dialogs, m.dialogNames, MeexImage::kDialogRecordSize, 60, t)) return false;
  // 10 functions
  if (!in.U32(&n) || !in.U32(&b) || !ReadFunctions(in, m.functions, n)) return false;
  m.functionNames = b > 0;
  if (b > 0 && !ReadNames(in, b, n, NamesOf(m.functions, &MeexImage::Function::name))) return false;
  // 11 slice functions
  if (!in.U32(&n) || !in.U32(&b)) return false;
  if (n == 0) {
    // Without records the blob size is only remembered, and no blob is read; Write puts the same
    // number back.
    m.sliceBlobWithoutRecords = b;
  } else {
    if (!ReadFunctions(in, m.sliceFunctions, n)) return false;
    m.sliceNames = b > 0;
    if (b > 0 && !ReadNames(in, b, n, NamesOf(m.sliceFunctions, &MeexImage::Function::name))) return false;
  }
  // 12 animations
  if (!in.U32(&n) || !CountFits(in, n, 12)) return false;
  m.animations.resize(n);
  for (auto& an : m.animations) {
    uint32_t frames = 0;
    if (!in.U32(&frames) || !in.I32(&an.width) || !in.I32(&an.height)) return false;
    // The frame count is checked anew for each animation, since the frames of the earlier ones
    // have used up part of the file.
    if (!CountFits(in, frames, MeexImage::kFrameRecordSize)) return false;
    an.frames.resize(frames);
    for (auto& f : an.frames)
      if (!in.Bytes(f.record, sizeof f.record)) return false;
  }
  // Here the blob size stands after the records, not beside the count as in the function sections.
  if (!in.U32(&b)) return false;
  m.animationNames = b > 0;
  if (b > 0 && !ReadNames(in, b, n, NamesOf(m.animations, &MeexImage::Animation::name))) return false;
  return true;
}

// Names of a section as one blob.
template <typename T, typename F>
void WriteNames(ByteWriter& out, const std::vector<T>& items, F field) {
  // The blob is built first because its size is written ahead of it.
  ByteWriter blob;
  for (const T& item : items) blob.Text(item.*field);
  out.U32(static_cast<uint32_t>(blob.bytes.size()));
  out.Bytes(blob.bytes.data(), blob.bytes.size());
}

// The child count inside the record is written as it stands, so code that changes `children` has
// to update the record as well, or the file will not read back. Without `named` the blob size is
// 0.
void WriteContainers(ByteWriter& out, const std::vector<MeexImage::Container>& list, bool named) {
  ByteWriter blob;
  if (named)
    for (const auto& c : list) blob.Text(c.name);
  out.U32(static_cast<uint32_t>(list.size()));
  out.U32(static_cast<uint32_t>(blob.bytes.size()));
  for (const auto& c : list) {
    out.Bytes(c.record.data(), c.record.size());
    for (uint32_t child : c.children) out.U32(child);
  }
  out.Bytes(blob.bytes.data(), blob.bytes.size());
}

void WriteFunctions(ByteWriter& out, const std::vector<MeexImage::Function>& list, bool named) {
  ByteWriter blob;
  if (named)
    for (const auto& f : list) blob.Text(f.name);
  out.U32(static_cast<uint32_t>(list.size()));
  out.U32(static_cast<uint32_t>(blob.bytes.size()));
  for (const auto& f : list) {
    out.U32(f.unused);
    out.U32(f.index);
  }
  out.Bytes(blob.bytes.data(), blob.bytes.size());
}

}  // namespace

// The header stays a raw byte array so that fields without an accessor survive a read and a write.
// The accessors copy with memcpy, as a field in a byte array need not be aligned for its type.
uint16_t MeexImage::Version() const {
  uint16_t v;
  std::memcpy(&v, header + 4, 2);
  return v;
}
uint32_t MeexImage::CustomValueCount() const {
  uint32_t v;
  std::memcpy(&v, header + 20, 4);
  return v;
}
int32_t MeexImage::EntryInstruction() const {
  int32_t v;
  std::memcpy(&v, header + 52, 4);
  return v;
}
int32_t MeexImage::DebugFlag() const {
  int32_t v;
  std::memcpy(&v, header + 56, 4);
  return v;
}
void MeexImage::SetVersion(uint16_t version) { std::memcpy(header + 4, &version, 2); }
void MeexImage::SetCustomValueCount(uint32_t count) { std::memcpy(header + 20, &count, 4); }
void MeexImage::SetEntryInstruction(int32_t index) { std::memcpy(header + 52, &index, 4); }
void MeexImage::SetDebugFlag(int32_t flag) { std::memcpy(header + 56, &flag, 4); }

void MeexImage::InitHeader() {
  // Clearing has to come first, since it would wipe out the magic, version and entry set below.
  // The instruction count at offset 8 stays 0; Write fills it in from the code.
  std::memset(header, 0, sizeof header);
  std::memcpy(header, "MEEX", 4);
  SetVersion(kVersion);
  SetEntryInstruction(-1);
}

// Clears the image first, so nothing of an earlier file remains. After an error the image holds
// what was read up to the fault and should not be used as a program.
int MeexImage::Parse(const uint8_t* bytes, size_t size) {
  *this = MeexImage();
  ByteReader in(bytes, size);
  // A file shorter than the header gives the same result as one with the wrong magic.
  if (!in.Bytes(header, kHeaderSize) || std::memcmp(header, "MEEX", 4) != 0) return kLoadNotProgram;
  if (Version() != kVersion) return kLoadVersionMismatch;
  if (CustomValueCount() > kMaxCustomValues) return kLoadOutOfMemory;
  uint32_t count = 0;
  std::memcpy(&count, header + 8, 4);
  // Code that runs past the end of the file is reported as kLoadOutOfMemory, not as kLoadCorrupt.
  if (!CountFits(in, count, sizeof(ScriptInstruction))) return kLoadOutOfMemory;
  code.resize(count);
  if (!in.Bytes(code.data(), size_t(count) * sizeof(ScriptInstruction))) return kLoadOutOfMemory;
  if (!ParseSections(in, *this)) return kLoadCorrupt;
  trailer.assign(in.Here(), in.Here() + in.Remaining());
  return kLoadOk;
}

std::vector<uint8_t> MeexImage::Write() const {
  ByteWriter out;
  uint8_t head[kHeaderSize];
  std::memcpy(head, header, kHeaderSize);
  const uint32_t count = static_cast<uint32_t>(code.size());
  // The count goes into a copy of the header, so the image itself stays unchanged and the stored
  // count need not be kept up to date.
  std::memcpy(head + 8, &count, 4);
  out.Bytes(head, kHeaderSize);
  out.Bytes(code.data(), code.size() * sizeof(ScriptInstruction));
  // 1
  out.U32(static_cast<uint32_t>(pool.size()));
  for (const auto& p : pool) out.U32(p.value);
  WriteNames(out, pool, &NamedValue::name);
  // 2
  out.U32(static_cast<uint32_t>(objectEvents.size()));
  out.U32(static_cast<uint32_t>(containerEvents.size()));
  {
    ByteWriter blob;
    if (eventNames) {
      for (const auto& e : objectEvents) blob.Text(e.name);
      for (const auto& e : containerEvents) blob.Text(e.name);
    }
    out.U32(static_cast<uint32_t>(blob.bytes.size()));
    for (const auto& e : objectEvents) out.U32(e.value);
    for (const auto& e : containerEvents) out.U32(e.value);
    out.Bytes(blob.bytes.data(), blob.bytes.size());
  }
  // 3
  if (entryPoints.empty()) {
    // With no entry points the remembered count is written with a blob size of 0, the form that
    // Parse reads without entries.
    out.U32(entryCountWithoutNames);
    out.U32(0);
  } else {
    out.U32(static_cast<uint32_t>(entryPoints.size()));
    WriteNames(out, entryPoints, &NamedValue::name);
    for (const auto& e : entryPoints) out.U32(e.value);
  }
  // 4
  out.U32(static_cast<uint32_t>(textures.size()));
  for (const auto& t : textures) out.U32(t.id);
  for (const auto& t : textures) out.U32(t.value);
  // With no textures a blob size of 0 is written even if textureNames is set.
  if (textureNames && !textures.empty()) {
    WriteNames(out, textures, &Texture::name);
    for (const auto& t : textures) out.U8(t.flags);
  } else {
    out.U32(0);
  }
  // 5
  {
    ByteWriter blob;
    if (fontNames)
      for (const auto& f : fonts) {
        blob.Text(f.name);
        blob.Text(f.textureName);
      }
    out.U32(static_cast<uint32_t>(fonts.size()));
    out.U32(static_cast<uint32_t>(blob.bytes.size()));
    for (const auto& f : fonts) {
      std::vector<uint8_t> record = f.record;
      // A record shorter than the fixed size is filled up with zeros, so the fonts after it keep
      // their place.
      record.resize(kFontRecordSize);
      out.Bytes(record.data(), record.size());
    }
    out.Bytes(blob.bytes.data(), blob.bytes.size());
  }
  // 6
  {
    ByteWriter blob;
    for (const auto& v : variables) blob.Text(v.name);
    out.U32(static_cast<uint32_t>(variables.size()));
    out.U32(static_cast<uint32_t>(blob.bytes.size()));
    for (const auto& v : variables) {
      // The length is taken from the name itself and not from nameLength, so a changed name is
      // written with a matching length.
      const int16_t length = static_cast<int16_t>(v.name.size());
      out.Bytes(&length, 2);
      out.Bytes(&v.count, 2);
      out.U32(v.typeWord);
      out.U32(v.number);
    }
    out.Bytes(blob.bytes.data(), blob.bytes.size());
  }
  // 7
  {
    // Counted afresh from the class ids; plainObjectCount is not used here, so edited objects
    // still pass the check in ParseSections.
    uint32_t plain = 0;
    for (const auto& o : objects) plain += o.ClassId() == -1 ? 1 : 0;
    ByteWriter blob;
    for (const auto& o : objects) blob.Text(o.name);
    out.U32(static_cast<uint32_t>(objects.size()));
    out.U32(plain);
    out.U32(static_cast<uint32_t>(blob.bytes.size()));
    for (const auto& o : objects) out.Bytes(o.record, sizeof o.record);
    out.Bytes(blob.bytes.data(), blob.bytes.size());
  }
  // 8, 9
  WriteContainers(out, pages, pageNames);
  WriteContainers(out, dialogs, dialogNames);
  // 10
  WriteFunctions(out, functions, functionNames);
  // 11
  if (sliceFunctions.empty()) {
    out.U32(0);
    out.U32(sliceBlobWithoutRecords);
  } else {
    WriteFunctions(out, sliceFunctions, sliceNames);
  }
  // 12
  out.U32(static_cast<uint32_t>(animations.size()));
  for (const auto& an : animations) {
    out.U32(static_cast<uint32_t>(an.frames.size()));
    out.I32(an.width);
    out.I32(an.height);
    for (const auto& f : an.frames) out.Bytes(f.record, sizeof f.record);
  }
  {
    ByteWriter blob;
    if (animationNames)
      for (const auto& an : animations) blob.Text(an.name);
    out.U32(static_cast<uint32_t>(blob.bytes.size()));
    out.Bytes(blob.bytes.data(), blob.bytes.size());
  }
  out.Bytes(trailer.data(), trailer.size());
  return out.bytes;
}
