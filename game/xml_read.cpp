#include "game/xml_read.h"

#include "base/xml_document.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

int32_t ReadInt(const char* text) {
  if (text == nullptr) return 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float ReadFloat(const char* text) {
  if (text == nullptr) return 0.0f;
  return static_cast<float>(std::strtod(text, nullptr));
}

template <typename T, typename Read>
std::vector<T> ReadList(const char* text, size_t maxCount, Read read) {
  std::vector<T> values;
  if (text == nullptr || *text == '\0') return values;
  const char* p = text;
  while (values.size() < maxCount) {
    values.push_back(read(p));
    while (*p != '\0' && *p != ',') ++p;
    if (*p == '\0') break;
    ++p;
  }
  return values;
}

}  // namespace

const char* XmlText(const TiXmlElement* element, const char* name) {
  return element == nullptr ? nullptr : element->Attribute(name);
}

int32_t XmlInt(const TiXmlElement* element, const char* name) { return ReadInt(XmlText(element, name)); }

float XmlFloat(const TiXmlElement* element, const char* name) { return ReadFloat(XmlText(element, name)); }

std::vector<int32_t> XmlIntList(const TiXmlElement* element, const char* name, size_t maxCount) {
  return ReadList<int32_t>(XmlText(element, name), maxCount, ReadInt);
}

std::vector<float> XmlFloatList(const TiXmlElement* element, const char* name, size_t maxCount) {
  return ReadList<float>(XmlText(element, name), maxCount, ReadFloat);
}

bool XmlParseText(TiXmlDocument* document, const char* text) {
  if (document == nullptr || text == nullptr) return false;
  document->Clear();
  if (CXmlDocument::ElementDepth(text) > CXmlDocument::kMaxDepth) return false;
  document->Parse(text, nullptr, TIXML_ENCODING_LEGACY);
  return !document->Error();
}

const TiXmlElement* XmlRoot(const TiXmlDocument& document) { return document.FirstChildElement(); }

bool XmlLoadGameFile(CXmlDocument* document, const char* path, const char* consequence) {
  if (document == nullptr || path == nullptr) return false;
  bool loaded = document->LoadFile(path, TIXML_ENCODING_LEGACY);
  // A file saved with a UTF-8 byte-order mark parses only as UTF-8 (its
  // accented letters then take two bytes each).
  if (!loaded && document->ErrorId() != TiXmlBase::TIXML_ERROR_OPENING_FILE)
    loaded = document->LoadFile(path, TIXML_ENCODING_UTF8);
  // No element at all is a file that broke off in its declaration.
  if (loaded && document->HasElement()) return true;
  document->ReportLoadProblem(consequence);
  return false;
}
