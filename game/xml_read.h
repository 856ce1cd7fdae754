// Attribute readers shared by the game's XML loaders. Names are matched
// exactly (case matters); numbers read the way the C library's atoi and
// atof read them, so a missing or non-numeric attribute is 0 (an integer
// past the 32-bit range is clamped rather than wrapped). Lists such as
// "10,20,30" are split on ',' with no fixed buffers. A number that does
// not read whole ("1x", "", "1,2" where one is wanted) or lies past the
// range of a number names the element's file as damaged (XmlReportDamage);
// the value read stands, so the game goes on as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CXmlDocument;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

// The attribute's text, or null when absent.
const char* XmlText(const TiXmlElement* element, const char* name);
int32_t XmlInt(const TiXmlElement* element, const char* name);
float XmlFloat(const TiXmlElement* element, const char* name);
// At most maxCount values of a comma-separated list, each read by the atoi
// (or atof) rule; an absent attribute gives an empty list.
std::vector<int32_t> XmlIntList(const TiXmlElement* element, const char* name, size_t maxCount);
std::vector<float> XmlFloatList(const TiXmlElement* element, const char* name, size_t maxCount);

// Parses text as a game data file would be parsed: bytes pass through
// unchanged whatever the declaration says (the fonts are 8-bit). False when
// it does not parse or nests deeper than CXmlDocument::kMaxDepth.
bool XmlParseText(TiXmlDocument* document, const char* text);
// The document's first element: the root of every game data file.
const TiXmlElement* XmlRoot(const TiXmlDocument& document);
// Reads and parses a game data file through the platform, bytes passed
// through as XmlParseText does (a file that only parses as UTF-8, one with
// a byte-order mark, is read as UTF-8); false, with one line on standard
// error naming the file, what was wrong and the consequence when given,
// when it cannot be read, does not parse or holds no element.
bool XmlLoadGameFile(CXmlDocument* document, const char* path, const char* consequence = nullptr);
// Names the file the node was read from as damaged, not the expected format,
// with the detail and the consequence when given (base/data_report.h: once
// a run). A document parsed from text, with no file name, is named
// "(XML text)".
void XmlReportDamage(const TiXmlNode* node, const std::string& detail, const char* consequence = nullptr);
