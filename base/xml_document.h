// CXmlDocument: a TinyXML document whose files are read and written through
// g_platform's file handles, never through the C library's files, so every
// file access of the system passes the same layer (and Windows-style names
// such as "data\recipies.xml" resolve as everywhere else).
//
// Construct it with the data file's name, call LoadFile, and on success walk
// the elements with TinyXML's own API. LoadFile reads the whole file,
// turns "\r\n" and lone "\r" into "\n" (so rows count alike whatever the
// line ends), and parses. A missing, empty or unreadable file answers false
// with TinyXML's "failed to open file" error; a parse error leaves
// TinyXML's own description, row and column. A document whose elements
// nest deeper than kMaxDepth is refused before TinyXML sees it (TinyXML
// recurses once per level, so a hostile file could exhaust the stack). A
// file larger than the limit of its kind (platform/files/data_limits.h) is
// refused unread, and one with a zero
// byte, or anything but blanks after its element, is refused as damaged.
//
// The LoadFile and SaveFile overloads hide TiXmlDocument's, which would use
// the C library's files.
#pragma once

#include <tinyxml.h>

#include <string>

class CXmlDocument : public TiXmlDocument {
 public:
  CXmlDocument() = default;
  explicit CXmlDocument(const char* name) : TiXmlDocument(name != nullptr ? name : "") {}

  // Loads the file named by the document's value; false at once when the
  // document has no name.
  bool LoadFile(TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
  // The document's value becomes the name; true when the file was read and
  // parsed without error.
  bool LoadFile(const char* name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
  bool LoadFile(const std::string& name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING) {
    return LoadFile(name.c_str(), encoding);
  }

  // Writes the document under its own name / under the name: the UTF-8
  // byte-order mark first when the document was read with one, then the
  // printed document. True only when everything was written.
  bool SaveFile() const;
  bool SaveFile(const char* name) const;
  bool SaveFile(const std::string& name) const { return SaveFile(name.c_str()); }

  static constexpr size_t kMaxDepth = 256;
  // Parses text after the depth check; true when it parsed without error.
  bool ParseText(const char* text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
  // The deepest nesting of elements in the text, counted over start and end
  // tags (comments, CDATA, declarations and quoted attribute values are
  // skipped); the count stops once it passes limit.
  // True when the last load or parse was refused for its depth.
  bool WasTooDeep() const { return tooDeep_; }
  static size_t ElementDepth(const char* text, size_t limit = kMaxDepth);

  // In place: "\r\n" and lone "\r" become "\n", every other byte is
  // kept; answers the new length.
  static size_t NormaliseLineEnds(char* text, size_t length);

  // After a load: whether the document holds an element at all (a file cut
  // off inside its declaration parses without error into nothing).
  bool HasElement() const { return RootElement() != nullptr; }
  // Names the file of the last load that failed, or that left no element,
  // and what was wrong with it, on standard error (base/data_report.h),
  // with what follows from it when given.
  void ReportLoadProblem(const char* consequence = nullptr) const;

 private:
  enum class Failure { kNone, kOpen, kEmpty, kShortRead, kTooLarge, kZeroByte, kAfterDocument };
  bool tooDeep_ = false;
  bool brokenOff_ = false;  // the text ends inside its document
  Failure failure_ = Failure::kNone;
};
