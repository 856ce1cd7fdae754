// CXmlDocument: TinyXML load and save over CPlatform's file handles.
#include "shell/base/xml_document.h"

#include <cstdio>
#include <cstdlib>

#include "shell/base/memory.h"
#include "shell/base/platform.h"

// Works in place, since out never passes i and no unread byte is overwritten. A "\r\n" pair and a
// lone "\r" each become one "\n": the six bytes "a\r\nb\rc" become the five of "a\nb\nc". No
// terminator is written; the caller places it at the returned length.
size_t CXmlDocument::NormaliseLineEnds(char* text, size_t length) {
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '\r') {
      text[out++] = text[i];
      continue;
    }
    text[out++] = '\n';
    if (i + 1 < length && text[i + 1] == '\n') ++i;
  }
  return out;
}

bool CXmlDocument::LoadFile(TiXmlEncoding encoding) {
  if (ValueStr().empty()) {
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const std::string name = ValueStr();  // LoadFile(name) resets the value
  return LoadFile(name.c_str(), encoding);
}

bool CXmlDocument::LoadFile(const char* name, TiXmlEncoding encoding) {
  // The earlier document goes before the file is opened, so a failed load doesn't leave its nodes
  // behind.
  Clear();
  ClearError();
  SetValue(name != nullptr ? name : "");

  CPlatform* platform = g_platform;
  const int handle = platform != nullptr && name != nullptr ? platform->OpenFile(name, "rb") : 0;
  if (handle == 0) {
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const int32_t length = platform->GetFileSize(handle);
  if (length <= 0) {
    platform->CloseFile(handle);
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  // One byte more than the file, for the terminator Parse needs; normalising can only shorten the
  // text, so the terminator always fits.
  char* block = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1));
  if (block == nullptr) {
    platform->CloseFile(handle);
    SetError(TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const size_t items = platform->ReadFile(block, static_cast<size_t>(length), 1, handle);
  platform->CloseFile(handle);
  if (items != 1) {
    MemFree(block);
    return false;
  }
  block[NormaliseLineEnds(block, static_cast<size_t>(length))] = '\0';
  Parse(block, nullptr, encoding);
  // TinyXML copies names and values into its own strings, so the block can go before the result is
  // used.
  MemFree(block);
  return !Error();
}

bool CXmlDocument::SaveFile() const { return SaveFile(ValueStr().c_str()); }

bool CXmlDocument::SaveFile(const char* name) const {
  CPlatform* platform = g_platform;
  if (platform == nullptr || name == nullptr) return false;

  // TinyXML prints only to a C file: print into memory, then write the
  // bytes through the platform.
  char* printed = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&printed, &size);
  if (memory == nullptr) return false;
  const bool printedWell = TiXmlDocument::SaveFile(memory);
  // printed and size are only settled once the stream is flushed or closed, so the close must come
  // before either is read.
  const bool closedWell = fclose(memory) == 0;
  if (!printedWell || !closedWell || printed == nullptr) {
    // The buffer comes from open_memstream, so it goes back through free and not MemFree.
    free(printed);
    return false;
  }

  // The printed bytes (the byte-order mark among them when the document
  // was read with one) go out in one write.
  const int handle = platform->OpenFile(name, "wb");
  bool written = handle != 0;
  if (written) {
    // An item of size 0 could not be counted as written, so an empty print succeeds without a
    // write and leaves the file as the open made it.
    written = size == 0 || platform->WriteFile(printed, size, 1, handle) == 1;
    platform->CloseFile(handle);
  }
  free(printed);
  return written;
}
