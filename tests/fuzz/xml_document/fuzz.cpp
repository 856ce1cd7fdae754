// Any bytes as an XML data file, loaded through the platform (line ends
// normalised, then TinyXML's parse); a document that loads is saved and
// loaded again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "base/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDirectory dir;
  static CTestPlatform platform;
  static const std::string loaded = dir.PathOf("DATA\\Fuzz.xml"), saved = dir.PathOf("data\\saved.xml");
  dir.Write("data/fuzz.xml", std::string(reinterpret_cast<const char*>(data), size));
  CXmlDocument doc(loaded.c_str());
  if (doc.LoadFile() && doc.SaveFile(saved.c_str())) {
    CXmlDocument again(saved.c_str());
    again.LoadFile();
  }
  return 0;
}
