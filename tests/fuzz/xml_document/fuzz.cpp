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
  dir.Write("data/fuzz.xml", std::string(reinterpret_cast<const char*>(data), size));
  CXmlDocument doc("DATA\\Fuzz.xml");
  if (doc.LoadFile() && doc.SaveFile("data\\saved.xml")) {
    CXmlDocument again("data\\saved.xml");
    again.LoadFile();
  }
  return 0;
}
