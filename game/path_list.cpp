/*
 * Reads named point lists from XML into memory and finds them by name. Load opens the file and
 * passes its root to LoadXml, which rebuilds the list.
 */
#include "game/path_list.h"

#include <strings.h>
#include <tinyxml.h>

#include <algorithm>
#include <climits>

#include "base/xml_document.h"
#include "game/xml_read.h"

bool ZadodorPathList::LoadXml(const TiXmlElement* root) {
  paths_.clear();
  if (root == nullptr) return false;
  for (const TiXmlElement* e = root->FirstChildElement("path"); e != nullptr; e = e->NextSiblingElement("path")) {
    Path path;
    const char* name = XmlText(e, "name");
    path.name = name != nullptr ? name : "";
    path.x = XmlFloatList(e, "xList", SIZE_MAX);
    path.z = XmlFloatList(e, "zList", SIZE_MAX);
    // Cuts both lists to the shorter, so one index is valid in both: 5 x values and 3 z values
    // give 3 points.
    const size_t points = std::min(path.x.size(), path.z.size());
    path.x.resize(points);
    path.z.resize(points);
    paths_.push_back(std::move(path));
  }
  return true;
}

bool ZadodorPathList::Load(const char* path) {
  // Cleared before the file is opened, so a failed load does not leave old paths behind.
  paths_.clear();
  CXmlDocument document;
  if (path == nullptr || !XmlLoadGameFile(&document, path)) return false;
  return LoadXml(XmlRoot(document));
}

const ZadodorPathList::Path* ZadodorPathList::Find(const char* name) const {
  if (name == nullptr) return nullptr;
  // When names repeat, the first in document order wins.
  for (const Path& path : paths_)
    if (strcasecmp(path.name.c_str(), name) == 0) return &path;
  return nullptr;
}
