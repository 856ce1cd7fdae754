// CRCFileManager (g_crcFileManager): a list of data files with the CRC-32
// of each file's bytes, kept in "data\CRCList.xml", so that a changed data
// file can be found. The list carries a seal: 0xAAAAAAAA with, for each
// entry in order, the CRC-32 of its file name and the CRC-32 of its
// checksum's decimal text XORed in; Load refuses a list whose seal does
// not match.
//
//   <CRCList>
//     <FileEntry><Filename>data\recipies.xml</Filename><CRC>1234</CRC></FileEntry>
//     ...
//     <IntegrityEntry>5678</IntegrityEntry>
//   </CRCList>
#pragma once

#include <cstdint>

#include "base/vector.h"

class CRCFileManager {
 public:
  static constexpr const char* kListName = "data\\CRCList.xml";

  struct CRCEntry {
    char* fileName;
    uint32_t checksum;
  };

  CRCFileManager() = default;
  ~CRCFileManager();
  CRCFileManager(const CRCFileManager&) = delete;
  CRCFileManager& operator=(const CRCFileManager&) = delete;

  // Queues a file to be checksummed by ComputeAll.
  bool AddFile(const char* path);
  // An entry for each queued file; false at the first file that cannot be
  // read (the queue is kept). On success the queue is emptied.
  bool ComputeAll();
  // Appends the list's entries; false when the file cannot be read or
  // parsed, an entry lacks its name or a decimal checksum, the seal is
  // missing or wrong, or a listed file no longer matches.
  bool Load();
  bool Save() const;
  // Whether every entry's file still has its stored checksum.
  bool VerifyAll() const;

  // The CRC-32 of a file's bytes read through g_platform; false when the
  // file cannot be read.
  static bool FileChecksum(const char* path, uint32_t* checksum);
  // The seal over entries [first, end).
  uint32_t Seal(uint32_t first) const;

  uint32_t EntryCount() const { return entries_.Size(); }
  const CRCEntry* Entry(uint32_t i) const { return i < entries_.Size() ? entries_[i] : nullptr; }
  uint32_t PendingCount() const { return pending_.Size(); }

 private:
  bool Append(const char* name, uint32_t checksum);

  Brin::Vector<CRCEntry*> entries_{50};
  Brin::Vector<char*> pending_{50};
};

extern CRCFileManager g_crcFileManager;
