/*
 * Loads fountain places into fixed slots and answers how far the nearest one is. Load parses the
 * file and hands the root to LoadXml; both clear first, so a failed load leaves no old places. The
 * distance search ignores count_ and relies on unset slots never winning.
 */
#include "town/sim/fountain_list.h"

#include <tinyxml.h>

#include <cmath>
#include <string>

#include "base/data_report.h"
#include "base/xml_document.h"
#include "game/xml_read.h"

void FountainList::Clear() {
  for (int32_t i = 0; i < kSlots; ++i) x_[i] = z_[i] = kUnset;
  count_ = 0;
}

bool FountainList::Load(const char* path) {
  Clear();
  CXmlDocument document;
  if (!XmlLoadGameFile(&document, path, "start-up fails without the fountains")) return false;
  return LoadXml(XmlRoot(document), path);
}

bool FountainList::LoadXml(const TiXmlElement* root, const char* path) {
  Clear();
  if (root == nullptr) return true;
  int32_t ignored = 0;
  for (const TiXmlElement* e = root->FirstChildElement("fountain"); e != nullptr; e = e->NextSiblingElement("fountain")) {
    if (count_ == kSlots) {
      ++ignored;
      continue;
    }
    x_[count_] = XmlFloat(e, "x");
    z_[count_] = XmlFloat(e, "z");
    ++count_;
  }
  // Five elements give "5 fountains where 3 are kept" and "the 2 after the first 3 are ignored".
  if (ignored > 0) {
    const std::string detail = std::to_string(kSlots + ignored) + " fountains where " + std::to_string(kSlots) +
                               " are kept";
    const std::string consequence = "the " + std::to_string(ignored) + " after the first " + std::to_string(kSlots) +
                                    " are ignored";
    ReportDataProblem(path, DataProblem::kNotFormat, detail.c_str(), consequence.c_str());
  }
  return true;
}

float FountainList::NearestDistanceSquared(float x, float z) const {
  float best = kUnset;
  for (int32_t i = 0; i < kSlots; ++i) {
    if (!std::isfinite(x_[i]) || !std::isfinite(z_[i])) continue;
    const float dx = x - x_[i], dz = z - z_[i];
    // An unset slot's 9e32 squares past the float range to infinity, so it never beats best; with
    // no fountains the result stays kUnset.
    const float d = dx * dx + dz * dz;
    if (d < best) best = d;
  }
  return best;
}
