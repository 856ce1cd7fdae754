// The checksum list: file checksums through g_platform, the XML list
// through CXmlDocument.
#include "base/crc_file_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crc32.h"
#include "base/memory.h"
#include "base/platform.h"
#include "base/xml_document.h"

// Keeps file names with their checksums and moves them between memory and an XML list. Queued
// names become entries when the checksums are computed, and saving writes the entries followed by
// a seal over them. Loading goes the other way: it appends the entries, compares the seal, then
// reads each listed file again. The manager owns its own copy of every name, queued or entered,
// and frees them in the destructor.
CRCFileManager g_crcFileManager;

namespace {

char* CopyText(const char* text) {
  const size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemAlloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

uint32_t TextCrc(const char* text) { return Crc32(text, std::strlen(text)); }

// A whole decimal number of 32 bits; false for anything else.
bool ParseDecimal(const char* text, uint32_t* value) {
  // The first character must be a digit because strtoull itself would accept leading spaces and a
  // sign, so "-1" would otherwise wrap to a huge value.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  // The end check refuses "12a", errno catches text too long for 64 bits, and the last test
  // refuses 4294967296, one past the 32-bit range.
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  *value = uint32_t(parsed);
  return true;
}

}  // namespace

CRCFileManager::~CRCFileManager() {
  for (CRCEntry* entry : entries_) {
    MemFree(entry->fileName);
    delete entry;
  }
  for (char* name : pending_) MemFree(name);
}

bool CRCFileManager::AddFile(const char* path) {
  if (path == nullptr) return false;
  char* copy = CopyText(path);
  if (copy == nullptr) return false;
  if (!pending_.PushBack(copy)) {
    // The list did not take the pointer, so the copy would have no owner.
    MemFree(copy);
    return false;
  }
  return true;
}

bool CRCFileManager::Append(const char* name, uint32_t checksum) {
  char* copy = CopyText(name);
  if (copy == nullptr) return false;
  CRCEntry* entry = new CRCEntry{copy, checksum};
  if (!entries_.PushBack(entry)) {
    MemFree(copy);
    delete entry;
    return false;
  }
  return true;
}

bool CRCFileManager::ComputeAll() {
  for (char* name : pending_) {
    uint32_t checksum = 0;
    if (!FileChecksum(name, &checksum) || !Append(name, checksum)) return false;
  }
  // Append made its own copies, so the queued names can go. They are freed only once every file
  // has succeeded, which keeps the queue whole after a failure.
  for (char* name : pending_) MemFree(name);
  pending_.Clear();
  return true;
}

bool CRCFileManager::FileChecksum(const char* path, uint32_t* checksum) {
  if (g_platform == nullptr || path == nullptr || checksum == nullptr) return false;
  const int handle = g_platform->OpenFile(path, "rb");
  if (handle == 0) return false;
  const int32_t size = g_platform->GetFileSize(handle);
  bool ok = size >= 0;
  // The extra byte keeps the request above zero for an empty file, which then succeeds with
  // checksum 0.
  uint8_t* bytes = ok ? static_cast<uint8_t*>(MemAlloc(size_t(size) + 1)) : nullptr;
  // With an element size of 1 the answer counts bytes, so a short read fails the comparison.
  ok = bytes != nullptr && g_platform->ReadFile(bytes, 1, size_t(size), handle) == size_t(size);
  g_platform->CloseFile(handle);
  if (ok) *checksum = Crc32(bytes, size_t(size));
  MemFree(bytes);
  return ok;
}

// The checksum is hashed as decimal text, in the same "%u" form that Save writes. With no entries
// from `first` on, the result stays 0xAAAAAAAA, stored as 2863311530.
uint32_t CRCFileManager::Seal(uint32_t first) const {
  uint32_t seal = 0xAAAAAAAAu;
  for (uint32_t i = first; i < entries_.Size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", entries_[i]->checksum);
    seal ^= TextCrc(entries_[i]->fileName);
    seal ^= TextCrc(text);
  }
  return seal;
}

bool CRCFileManager::Load() {
  CXmlDocument document(kListName);
  if (!document.LoadFile()) return false;
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), "CRCList") != 0) return false;
  // Marks where this list's entries begin, so that entries already held do not enter its seal.
  const uint32_t first = entries_.Size();
  for (const TiXmlElement* e = root->FirstChildElement("FileEntry"); e != nullptr;
       e = e->NextSiblingElement("FileEntry")) {
    const TiXmlElement* name = e->FirstChildElement("Filename");
    const TiXmlElement* crc = e->FirstChildElement("CRC");
    uint32_t checksum = 0;
    if (name == nullptr || name->GetText() == nullptr || crc == nullptr || !ParseDecimal(crc->GetText(), &checksum))
      return false;
    if (!Append(name->GetText(), checksum)) return false;
  }
  const TiXmlElement* integrity = root->FirstChildElement("IntegrityEntry");
  uint32_t seal = 0;
  if (integrity == nullptr || !ParseDecimal(integrity->GetText(), &seal) || seal != Seal(first)) return false;
  // Covers all entries held, including those from before this load.
  return VerifyAll();
}

bool CRCFileManager::Save() const {
  CXmlDocument document;
  TiXmlElement* root = new TiXmlElement("CRCList");
  // Linking hands a node to its parent, so the document frees the whole tree and nothing here is
  // deleted.
  document.LinkEndChild(root);
  char text[16];
  for (const CRCEntry* entry : entries_) {
    TiXmlElement* fileEntry = new TiXmlElement("FileEntry");
    TiXmlElement* name = new TiXmlElement("Filename");
    name->LinkEndChild(new TiXmlText(entry->fileName));
    TiXmlElement* crc = new TiXmlElement("CRC");
    std::snprintf(text, sizeof text, "%u", entry->checksum);
    crc->LinkEndChild(new TiXmlText(text));
    fileEntry->LinkEndChild(name);
    fileEntry->LinkEndChild(crc);
    root->LinkEndChild(fileEntry);
  }
  TiXmlElement* integrity = new TiXmlElement("IntegrityEntry");
  std::snprintf(text, sizeof text, "%u", Seal(0));
  integrity->LinkEndChild(new TiXmlText(text));
  root->LinkEndChild(integrity);
  return document.SaveFile(kListName);
}

bool CRCFileManager::VerifyAll() const {
  for (const CRCEntry* entry : entries_) {
    uint32_t checksum = 0;
    if (!FileChecksum(entry->fileName, &checksum) || checksum != entry->checksum) return false;
  }
  return true;
}
