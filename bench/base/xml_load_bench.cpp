// Loading an XML data file through the platform (whole read, line-end
// normalisation, parse) beside TinyXML's own load from a C file.
#include <benchmark/benchmark.h>

#include <string>

#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "base/xml_document.h"

namespace {

// About 100 KB of recipes with "\r\n" line ends, as the data files have.
std::string RecipeFile() {
  std::string text = "<?xml version=\"1.0\"?>\r\n<Recipies>\r\n";
  for (int i = 0; i < 800; ++i) {
    text += "  <Product Name=\"Product " + std::to_string(i) + "\" Time=\"12\" Low=\"150\" High=\"420\">\r\n";
    text += "    <Ingredient Name=\"Honey\" />\r\n    <Ingredient Name=\"Lemon\" />\r\n  </Product>\r\n";
  }
  return text + "</Recipies>\r\n";
}

void BM_XmlLoad_ThroughPlatform(benchmark::State& state) {
  TempDirectory dir;
  CTestPlatform platform;
  const std::string text = RecipeFile();
  dir.Write("data/recipies.xml", text);
  for (auto _ : state) {
    CXmlDocument doc(dir.PathOf("DATA\\Recipies.xml").c_str());
    benchmark::DoNotOptimize(doc.LoadFile());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_XmlLoad_TinyXmlCFile(benchmark::State& state) {
  TempDirectory dir;
  const std::string text = RecipeFile();
  dir.Write("data/recipies.xml", text);
  for (auto _ : state) {
    TiXmlDocument doc(dir.PathOf("data/recipies.xml").c_str());
    benchmark::DoNotOptimize(doc.LoadFile());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_XmlLoad_ThroughPlatform);
BENCHMARK(BM_XmlLoad_TinyXmlCFile);
