/*
 * Reads XML attributes as text, numbers and lists, and loads the documents they come from. Single
 * values and list items go through the same ReadInt and ReadFloat, which see the rest of the text
 * but judge only the part up to the next comma. Bad numbers are reported through XmlReportDamage
 * while a value is still returned, so callers need no error path for them. Loading a document, by
 * contrast, reports failure through its result.
 */
#include "game/xml_read.h"

#include "base/xml_document.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/data_report.h"

namespace {

// The item of a list (or a whole value) starting at text: it ends at the
// next ',' or the text's end.
const char* ItemEnd(const char* text) {
  while (*text != '\0' && *text != ',') ++text;
  return text;
}

// An empty range counts as only spaces, which lets a number end exactly at its item's end.
bool OnlySpaces(const char* from, const char* to) {
  for (; from < to; ++from)
    if (*from != ' ' && *from != '\t' && *from != '\n' && *from != '\r') return false;
  return true;
}

// Names the file of the element as damaged when its value did not read
// whole; the value itself is still read the atoi/atof way.
void ReportBadNumber(const TiXmlElement* element, const char* name, const char* item, const char* itemEnd,
                     const char* what) {
  std::string detail = std::string("<") + (element != nullptr ? element->Value() : "") + "> " + name + ": \"" +
                       std::string(item, size_t(itemEnd - item)).substr(0, 40) + "\" " + what;
  XmlReportDamage(element, detail);
}

int32_t ReadInt(const TiXmlElement* element, const char* name, const char* text) {
  if (text == nullptr) return 0;
  const char* end = ItemEnd(text);
  char* stop = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise be taken
  // for this number's.
  errno = 0;
  const long long value = std::strtoll(text, &stop, 10);
  // Whole means that digits were read and only blanks follow up to the item's end: "12 ,7" passes
  // as 12.
  const bool whole = stop != text && !OnlySpaces(text, stop) && OnlySpaces(stop, end);
  if (!whole) {
    ReportBadNumber(element, name, text, end, "is not a whole number");
  } else if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) {
    ReportBadNumber(element, name, text, end, "is past the range of a number");
  }
  // On overflow strtoll returns the nearest 64-bit limit, so these two tests clamp that case too:
  // "3000000000" gives 2147483647.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float ReadFloat(const TiXmlElement* element, const char* name, const char* text) {
  if (text == nullptr) return 0.0f;
  const char* end = ItemEnd(text);
  char* stop = nullptr;
  const double value = std::strtod(text, &stop);
  const bool whole = stop != text && !OnlySpaces(text, stop) && OnlySpaces(stop, end);
  if (!whole) {
    ReportBadNumber(element, name, text, end, "is not a number");
  } else if (!std::isfinite(static_cast<float>(value))) {
    ReportBadNumber(element, name, text, end, "is no finite number");
  }
  return static_cast<float>(value);
}

// Every comma starts another item, so "10,20," gives 10, 20 and a reported 0. An empty attribute
// gives an empty list with no report, and items past maxCount are left unread.
template <typename T, typename Read>
std::vector<T> ReadList(const TiXmlElement* element, const char* name, size_t maxCount, Read read) {
  std::vector<T> values;
  const char* text = XmlText(element, name);
  if (text == nullptr || *text == '\0') return values;
  const char* p = text;
  while (values.size() < maxCount) {
    values.push_back(read(element, name, p));
    p = ItemEnd(p);
    if (*p == '\0') break;
    ++p;
  }
  return values;
}

}  // namespace

const char* XmlText(const TiXmlElement* element, const char* name) {
  return element == nullptr ? nullptr : element->Attribute(name);
}

int32_t XmlInt(const TiXmlElement* element, const char* name) {
  const char* text = XmlText(element, name);
  // A value is one number: a list where one is wanted is damage too.
  if (text != nullptr && *ItemEnd(text) != '\0') ReportBadNumber(element, name, text, text + std::strlen(text), "is not one number");
  return ReadInt(element, name, text);
}

float XmlFloat(const TiXmlElement* element, const char* name) {
  const char* text = XmlText(element, name);
  if (text != nullptr && *ItemEnd(text) != '\0') ReportBadNumber(element, name, text, text + std::strlen(text), "is not one number");
  return ReadFloat(element, name, text);
}

std::vector<int32_t> XmlIntList(const TiXmlElement* element, const char* name, size_t maxCount) {
  return ReadList<int32_t>(element, name, maxCount, ReadInt);
}

std::vector<float> XmlFloatList(const TiXmlElement* element, const char* name, size_t maxCount) {
  return ReadList<float>(element, name, maxCount, ReadFloat);
}

void XmlReportDamage(const TiXmlNode* node, const std::string& detail, const char* consequence) {
  const TiXmlDocument* document = node != nullptr ? node->GetDocument() : nullptr;
  const char* file = document != nullptr && !document->ValueStr().empty() ? document->Value() : "(XML text)";
  ReportDataProblem(file, DataProblem::kNotFormat, detail.c_str(), consequence);
}

bool XmlParseText(TiXmlDocument* document, const char* text) {
  if (document == nullptr || text == nullptr) return false;
  // Parse adds to the nodes already present, so without this the old root would still be the first
  // element, the one XmlRoot returns.
  document->Clear();
  // The depth is measured on the raw text because TinyXML parses nested elements by recursion, and
  // deep nesting would use up the stack before any check on the finished tree.
  if (CXmlDocument::ElementDepth(text) > CXmlDocument::kMaxDepth) return false;
  document->Parse(text, nullptr, TIXML_ENCODING_LEGACY);
  return !document->Error();
}

// Null when the document has no element; the loaders take a null root as a failed load.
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
  // A file that parsed but holds no element also ends up here and counts as a failure.
  document->ReportLoadProblem(consequence);
  return false;
}
