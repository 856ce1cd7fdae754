// CXmlDocument: TinyXML load and save over CPlatform's file handles.
#include "base/xml_document.h"

#include "base/data_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/platform.h"
#include "platform/files/data_limits.h"

namespace {

// True when a text that did not parse breaks off inside its document, as
// a copy cut short does: it starts as XML ('<' after blanks) and ends
// inside a tag, a comment or a declaration, or with an element still open.
bool EndsInsideDocument(const char* text, size_t size) {
  const std::string all(text, size);
  size_t at = all.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (at == std::string::npos || all[at] != '<') return false;
  long depth = 0;
  while ((at = all.find('<', at)) != std::string::npos) {
    const char* close = all.compare(at, 4, "<!--") == 0        ? "-->"
                        : all.compare(at, 9, "<![CDATA[") == 0 ? "]]>"
                        : all.compare(at, 2, "<?") == 0        ? "?>"
                                                              : nullptr;
    if (close != nullptr) {
      at = all.find(close, at + 2);
      if (at == std::string::npos) return true;
      continue;
    }
    // A tag: its '>' is the first outside quotes.
    char quote = 0;
    size_t end = at + 1;
    for (; end < all.size() && (quote != 0 || all[end] != '>'); ++end) {
      if (quote != 0 && all[end] == quote) {
        quote = 0;
      } else if (quote == 0 && (all[end] == '"' || all[end] == '\'')) {
        quote = all[end];
      }
    }
    if (end >= all.size()) return true;
    if (all[at + 1] == '/') {
      --depth;
    } else if (all[at + 1] != '!' && all[end - 1] != '/') {
      ++depth;
    }
    at = end + 1;
  }
  return depth > 0;
}

}  // namespace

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

size_t CXmlDocument::ElementDepth(const char* text, size_t limit) {
  if (text == nullptr) return 0;
  size_t depth = 0, deepest = 0;
  const char* p = text;
  // Skips to just past the terminator; false at the end of the text.
  auto skipPast = [&p](const char* terminator) {
    const char* end = std::strstr(p, terminator);
    p = end != nullptr ? end + std::strlen(terminator) : p + std::strlen(p);
    return end != nullptr;
  };
  while ((p = std::strchr(p, '<')) != nullptr) {
    if (std::strncmp(p, "<!--", 4) == 0) {
      p += 4;
      if (!skipPast("-->")) break;
    } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      p += 9;
      if (!skipPast("]]>")) break;
    } else if (p[1] == '?' || p[1] == '!') {
      p += 2;
      if (!skipPast(">")) break;
    } else if (p[1] == '/') {
      if (depth > 0) --depth;
      p += 2;
      if (!skipPast(">")) break;
    } else {
      // A start tag: find its end outside quoted values; "/>" closes it.
      ++p;
      char quote = 0;
      while (*p != '\0' && (quote != 0 || *p != '>')) {
        if (quote != 0) {
          if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        }
        ++p;
      }
      const bool empty = *p == '>' && p[-1] == '/';
      if (!empty && ++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return deepest;
      }
      if (*p == '\0') break;
      ++p;
    }
  }
  return deepest;
}

bool CXmlDocument::ParseText(const char* text, TiXmlEncoding encoding) {
  Clear();
  ClearError();
  tooDeep_ = false;
  brokenOff_ = false;
  failure_ = Failure::kNone;
  if (text == nullptr) {
    SetError(TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  if (ElementDepth(text) > kMaxDepth) {
    tooDeep_ = true;
    SetError(TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const char* end = Parse(text, nullptr, encoding);
  if (Error()) return false;
  // TinyXML stops quietly at what it cannot take after the document's
  // element; anything there but blanks, or a second element, is damage.
  const TiXmlElement* root = RootElement();
  while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
  if ((end != nullptr && *end != '\0') || (root != nullptr && root->NextSiblingElement() != nullptr)) {
    failure_ = Failure::kAfterDocument;
    SetError(TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  return true;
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
  Clear();
  ClearError();
  SetValue(name != nullptr ? name : "");
  tooDeep_ = false;
  failure_ = Failure::kNone;

  CPlatform* platform = g_platform;
  const int handle = platform != nullptr && name != nullptr ? platform->OpenFile(name, "rb") : 0;
  if (handle == 0) {
    failure_ = Failure::kOpen;
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const int32_t length = platform->GetFileSize(handle);
  // No data file comes near the limit: a larger one is damage, not read
  // (a length past 31 bits is -1).
  if (length < 0 || platform::DataFileTooLarge(name, static_cast<uint64_t>(length))) {
    failure_ = Failure::kTooLarge;
    platform->CloseFile(handle);
    SetError(TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  if (length == 0) {
    failure_ = Failure::kEmpty;
    platform->CloseFile(handle);
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  // TinyXML steps over a UTF-8 lead byte's whole sequence and looks a few
  // bytes ahead for entities without checking for the end, so a file that
  // ends inside one would have it read past the text: the text is followed
  // by a run of zero bytes that every such step lands in.
  constexpr size_t kZeroTail = 16;
  char* block = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + kZeroTail));
  if (block == nullptr) {
    platform->CloseFile(handle);
    SetError(TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const size_t items = platform->ReadFile(block, static_cast<size_t>(length), 1, handle);
  platform->CloseFile(handle);
  if (items != 1) {
    failure_ = Failure::kShortRead;
    MemFree(block);
    return false;
  }
  // A zero byte ends the text for TinyXML: what follows it (a file padded
  // with zeros, or joined to something else) would pass unseen.
  if (std::memchr(block, '\0', static_cast<size_t>(length)) != nullptr) {
    failure_ = Failure::kZeroByte;
    MemFree(block);
    SetError(TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const size_t text = NormaliseLineEnds(block, static_cast<size_t>(length));
  std::memset(block + text, 0, static_cast<size_t>(length) - text + kZeroTail);
  const bool parsed = ParseText(block, encoding);
  if (!parsed) brokenOff_ = EndsInsideDocument(block, text);
  MemFree(block);
  return parsed;
}

void CXmlDocument::ReportLoadProblem(const char* consequence) const {
  const char* path = Value();
  switch (failure_) {
    case Failure::kOpen: ReportDataProblem(path, OpenProblem(path), nullptr, consequence); return;
    case Failure::kEmpty: ReportDataProblem(path, DataProblem::kCutShort, "empty", consequence); return;
    case Failure::kShortRead: ReportDataProblem(path, DataProblem::kUnreadable, "a read failed", consequence); return;
    case Failure::kTooLarge: ReportDataProblem(path, DataProblem::kTooLarge, nullptr, consequence); return;
    case Failure::kZeroByte:
      ReportDataProblem(path, DataProblem::kNotFormat, "zero bytes in its text", consequence);
      return;
    case Failure::kAfterDocument:
      ReportDataProblem(path, DataProblem::kNotFormat, "more after the end of its document", consequence);
      return;
    case Failure::kNone: break;
  }
  std::string detail;
  if (tooDeep_) {
    detail = "elements nested deeper than " + std::to_string(kMaxDepth);
  } else if (Error() && brokenOff_) {
    ReportDataProblem(path, DataProblem::kCutShort, "it ends inside its document", consequence);
    return;
  } else if (Error()) {
    detail = std::string("not well-formed XML: ") + ErrorDesc();
    if (ErrorRow() > 0) detail += " at line " + std::to_string(ErrorRow());
  } else if (!HasElement()) {
    ReportDataProblem(path, DataProblem::kCutShort, "no element", consequence);
    return;
  } else {
    return;
  }
  ReportDataProblem(path, DataProblem::kNotFormat, detail.c_str(), consequence);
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
  const bool closedWell = fclose(memory) == 0;
  if (!printedWell || !closedWell || printed == nullptr) {
    free(printed);
    return false;
  }

  // The printed bytes (the byte-order mark among them when the document
  // was read with one) go out in one write.
  const int handle = platform->OpenFile(name, "wb");
  bool written = handle != 0;
  if (written) {
    written = size == 0 || platform->WriteFile(printed, size, 1, handle) == 1;
    platform->CloseFile(handle);
  }
  free(printed);
  return written;
}
